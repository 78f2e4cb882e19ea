# brindle.dll, the test game and the Windows build of the unit tests.
set(BRINDLE_DIST_DIR ${CMAKE_BINARY_DIR}/dist CACHE PATH "Where brindle.dll is written")

add_library(brindle SHARED plugin/brindle.def plugin/brindle.rc)
target_link_libraries(brindle PRIVATE brindle_core)
set_target_properties(brindle PROPERTIES
    PREFIX ""
    OUTPUT_NAME brindle
    RUNTIME_OUTPUT_DIRECTORY ${BRINDLE_DIST_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${BRINDLE_DIST_DIR})
target_link_options(brindle PRIVATE -s -Wl,--no-insert-timestamp)

add_subdirectory(tests/game)

# GoogleTest from Debian's source package, built with the cross compiler.
set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
target_compile_options(gtest PRIVATE -Wno-error)
target_compile_options(gtest_main PRIVATE -Wno-error)

include(${CMAKE_CURRENT_LIST_DIR}/UnitTests.cmake)

add_subdirectory(tools/preview)
