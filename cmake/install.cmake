# Install rules and the Debian package: the binary, its manual page, the shell completions, the
# guide and the list of messages, and the Vim files.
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
# zsh and fish look in different places for different prefixes, and the prefix is only known at
# install time (cpack installs with /usr). Debian's zsh searches vendor-completions under /usr and
# site-functions under /usr/local; fish searches vendor_completions.d under /usr but, for
# /usr/local, only /etc/fish/completions (PREFIX/share is seen only through XDG_DATA_DIRS, which
# is still the place for any other prefix, ~/.local included). VERDEL_ZSH_COMPLETIONS and
# VERDEL_FISH_COMPLETIONS, when set, override the choice.
set(VERDEL_ZSH_COMPLETIONS "" CACHE PATH "Where the zsh completion goes; empty chooses by prefix")
set(VERDEL_FISH_COMPLETIONS "" CACHE PATH "Where the fish completion goes; empty chooses by prefix")
install(CODE "
    set(verdel_completions [==[${CMAKE_CURRENT_SOURCE_DIR}/completions]==])
    set(verdel_datadir [==[${CMAKE_INSTALL_DATADIR}]==])
    set(verdel_zsh [==[${VERDEL_ZSH_COMPLETIONS}]==])
    set(verdel_fish [==[${VERDEL_FISH_COMPLETIONS}]==])
    set(verdel_programs [==[$<IF:$<TARGET_EXISTS:verdel-dev>,verdel;verdel-dev,verdel>]==])")
install(CODE [[
    string(REGEX REPLACE "(.)/+$" "\\1" verdel_prefix "${CMAKE_INSTALL_PREFIX}")
    if(verdel_prefix STREQUAL "/usr")
        set(verdel_zsh_default "${verdel_prefix}/${verdel_datadir}/zsh/vendor-completions")
        set(verdel_fish_default "${verdel_prefix}/${verdel_datadir}/fish/vendor_completions.d")
    elseif(verdel_prefix STREQUAL "/usr/local")
        set(verdel_zsh_default "${verdel_prefix}/${verdel_datadir}/zsh/site-functions")
        set(verdel_fish_default "/etc/fish/completions")
    else()
        set(verdel_zsh_default "${verdel_prefix}/${verdel_datadir}/zsh/site-functions")
        set(verdel_fish_default "${verdel_prefix}/${verdel_datadir}/fish/vendor_completions.d")
    endif()
    if(NOT verdel_zsh)
        set(verdel_zsh "${verdel_zsh_default}")
    endif()
    if(NOT verdel_fish)
        set(verdel_fish "${verdel_fish_default}")
    endif()
    foreach(program IN LISTS verdel_programs)
        file(INSTALL DESTINATION "${verdel_zsh}" TYPE FILE FILES "${verdel_completions}/_${program}")
        file(INSTALL DESTINATION "${verdel_fish}" TYPE FILE FILES "${verdel_completions}/${program}.fish")
    endforeach()
]])

# The guide and the list of messages, which the manual page refers to.
install(FILES docs/guide.md docs/errors.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Vim files in Debian's add-on layout, registered for vim-addon-manager
# (`vim-addons install verdel`).
install(DIRECTORY editors/vim/ftdetect editors/vim/syntax DESTINATION ${CMAKE_INSTALL_DATADIR}/vim/addons)
file(GLOB verdel_vim_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/editors/vim
    ${CMAKE_CURRENT_SOURCE_DIR}/editors/vim/ftdetect/*.vim ${CMAKE_CURRENT_SOURCE_DIR}/editors/vim/syntax/*.vim)
list(SORT verdel_vim_files)
list(TRANSFORM verdel_vim_files PREPEND "  - ")
list(JOIN verdel_vim_files "\n" verdel_vim_files)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/vim-registry/verdel.yaml
"addon: verdel
description: \"syntax highlighting for Verdel's rux, epelta and layout files\"
files:
${verdel_vim_files}
")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vim-registry/verdel.yaml DESTINATION ${CMAKE_INSTALL_DATADIR}/vim/registry)

# Debian wants a copyright file and a compressed changelog in the package's doc directory. The
# licence text is LICENSE's from "Permission" on, each line indented and blank lines written
# as " .".
set(verdel_doc ${CMAKE_CURRENT_BINARY_DIR}/package-doc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
file(READ LICENSE verdel_license)
string(FIND "${verdel_license}" "Permission" verdel_license_start)
string(SUBSTRING "${verdel_license}" ${verdel_license_start} -1 verdel_license)
string(STRIP "${verdel_license}" verdel_license)
string(REPLACE "\n\n" "\n.\n" verdel_license "${verdel_license}")
string(REPLACE "\n" "\n " verdel_license " ${verdel_license}")
file(WRITE ${verdel_doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: verdel
Upstream-Contact: ${VERDEL_PACKAGE_CONTACT}

Files: *
Copyright: 2026 The Verdel developers
License: Expat
${verdel_license}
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
    # Its zsh and fish completions go where verdel's go (the install script above).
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
# The completions need bash-completion to be loaded; the Vim files are registered for
# vim-addon-manager, which installs them for a user.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS vim-addon-manager)
include(CPack)
