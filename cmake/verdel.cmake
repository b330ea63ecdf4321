# One-line targets for every folder: verdel_library(rux ...) makes verdel::rux with include/ PUBLIC.

function(verdel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
    # GCC 12 reports false overlaps in std::string concatenation at -O2 and above.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    if(VERDEL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

function(verdel_library name)
    add_library(verdel_${name} STATIC ${ARGN})
    add_library(verdel::${name} ALIAS verdel_${name})
    target_include_directories(verdel_${name}
        PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
        PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(verdel_${name} PUBLIC verdel::support)
    verdel_warnings(verdel_${name})
endfunction()

# verdel_test(rux tests/a_test.cpp ...) builds rux_tests, linked to verdel::rux and GoogleTest.
function(verdel_test name)
    if(NOT VERDEL_TESTS)
        return()
    endif()
    add_executable(${name}_tests ${ARGN})
    target_link_libraries(${name}_tests PRIVATE verdel::${name} GTest::gtest_main)
    target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    verdel_warnings(${name}_tests)
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60)
endfunction()
