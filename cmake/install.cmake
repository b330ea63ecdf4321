# Install rules and the Debian package: the binary, its manual page and the shell completions.
#   cmake --install BUILD [--prefix /usr/local]
#   cpack -G DEB          (in BUILD; makes verdel_<version>_<arch>.deb)
include(GNUInstallDirs)

# Who answers for the package; set this to the project's real address before publishing.
set(VERDEL_PACKAGE_CONTACT "The Verdel developers <verdel@example.org>" CACHE STRING "Debian package maintainer")

set(verdel_manual ${CMAKE_CURRENT_BINARY_DIR}/verdel.1.gz)
add_custom_command(
    OUTPUT ${verdel_manual}
    # -n keeps the time stamp out, so the page compresses to the same bytes every time.
    COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/man/verdel.1 > ${verdel_manual}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/man/verdel.1
    VERBATIM)
add_custom_target(verdel_manual ALL DEPENDS ${verdel_manual})

if(TARGET verdel)
    install(TARGETS verdel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${verdel_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES completions/verdel.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME verdel)
install(FILES completions/_verdel DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES completions/verdel.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# Debian wants a copyright file and a compressed changelog in the package's doc directory.
set(verdel_doc ${CMAKE_CURRENT_BINARY_DIR}/package-doc)
file(WRITE ${verdel_doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: verdel
Upstream-Contact: ${VERDEL_PACKAGE_CONTACT}

Files: *
Copyright: 2026 The Verdel developers
License: other
 All rights reserved by the Verdel developers until a licence is chosen.
")
file(WRITE ${verdel_doc}/changelog
"verdel (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}: build, test and clean Verdel projects.

 -- ${VERDEL_PACKAGE_CONTACT}  Wed, 23 Dec 2026 00:00:00 +0000
")
add_custom_command(
    OUTPUT ${verdel_doc}/changelog.gz
    COMMAND gzip -9nc ${verdel_doc}/changelog > ${verdel_doc}/changelog.gz
    DEPENDS ${verdel_doc}/changelog
    VERBATIM)
add_custom_target(verdel_changelog ALL DEPENDS ${verdel_doc}/changelog.gz)
install(FILES ${verdel_doc}/copyright ${verdel_doc}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

# verdel-dev, the author's tools: its manual page and completions, beside verdel's. The binary's
# own install rule is in dev/CMakeLists.txt.
if(TARGET verdel-dev)
    set(verdel_dev_manual ${CMAKE_CURRENT_BINARY_DIR}/verdel-dev.1.gz)
    add_custom_command(
        OUTPUT ${verdel_dev_manual}
        COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/man/verdel-dev.1 > ${verdel_dev_manual}
        DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/man/verdel-dev.1
        VERBATIM)
    add_custom_target(verdel_dev_manual ALL DEPENDS ${verdel_dev_manual})
    install(FILES ${verdel_dev_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES completions/verdel-dev.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME verdel-dev)
    install(FILES completions/_verdel-dev DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
    install(FILES completions/verdel-dev.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endif()

set(CPACK_PACKAGE_NAME verdel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Verdel developers")
set(CPACK_PACKAGE_CONTACT "${VERDEL_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "static site generator with its own markup and layout languages")
set(CPACK_PACKAGE_DESCRIPTION "Verdel builds a static web site from a project directory: settings and
front matter in rux, page bodies in the pelta markup, and HTML layouts with
values, conditions and loops. It ships a manual page and completions for bash,
zsh and fish.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
