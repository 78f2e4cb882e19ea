# brindle.dll, the test game and the Windows build of the unit tests.

# CMake keeps the compiler a tree was first configured with: one from before the move to the win32
# thread model would go on linking the posix runtime into brindle.dll without a word.
if(NOT CMAKE_CXX_COMPILER MATCHES "-win32$")
    message(FATAL_ERROR "${CMAKE_BINARY_DIR} was configured with ${CMAKE_CXX_COMPILER}, not the toolchain's "
                        "win32 thread model compiler: remove the tree and configure it again")
endif()
set(BRINDLE_DIST_DIR ${CMAKE_BINARY_DIR}/dist CACHE PATH "Where brindle.dll is written")

add_library(brindle SHARED plugin/brindle.def plugin/brindle.rc)
target_link_libraries(brindle PRIVATE brindle_core brindle_reader)
set_target_properties(brindle PROPERTIES
    PREFIX ""
    OUTPUT_NAME brindle
    RUNTIME_OUTPUT_DIRECTORY ${BRINDLE_DIST_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${BRINDLE_DIST_DIR})
target_link_options(brindle PRIVATE -s -Wl,--no-insert-timestamp)
# A fixed preferred base: left to itself, the linker derives one from the output path, and the same
# sources built in another folder give other bytes.
target_link_options(brindle PRIVATE -Wl,--disable-auto-image-base -Wl,--image-base=0x180000000)
# Built with the release build's own optimisation, and the linker drops every section nothing refers to.
target_compile_options(brindle_core PRIVATE -ffunction-sections)
target_compile_options(brindle_reader PRIVATE -ffunction-sections)
target_link_options(brindle PRIVATE -Wl,--gc-sections)
# A stack canary in every function of ours with an array or an address taken; the check's support is
# support/StackProtector_win32.cpp, not GCC's libssp.
target_compile_options(brindle_core PRIVATE -fstack-protector-strong)
target_compile_options(brindle_reader PRIVATE -fstack-protector-strong)

# The floor that the load benchmark compares brindle.dll with, built as brindle.dll is.
add_library(brindle_floor SHARED bench/FloorPlugin.cpp plugin/brindle.def)
target_include_directories(brindle_floor PRIVATE plugin ${BRINDLE_GENERATED_DIR})
target_link_libraries(brindle_floor PRIVATE shell32)
target_compile_options(brindle_floor PRIVATE -ffunction-sections)
target_link_options(brindle_floor PRIVATE -s -Wl,--no-insert-timestamp -Wl,--gc-sections)
set_target_properties(brindle_floor PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

add_subdirectory(tests/game)

# GoogleTest from Debian's source package, built with the cross compiler from its one-file source.
# Defined here rather than through its own project, whose targets ninja would start last: the unit
# tests' link waits for it. Like the tests' own sources below, it is built at -O1.
set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
add_library(gtest STATIC ${GTEST_SOURCE_DIR}/googletest/src/gtest-all.cc)
# Ahead of GoogleTest's own headers, for everything built with it: see the header.
target_include_directories(gtest BEFORE PUBLIC ${CMAKE_SOURCE_DIR}/tests/support/win32-gtest)
target_include_directories(gtest SYSTEM PUBLIC ${GTEST_SOURCE_DIR}/googletest/include)
target_include_directories(gtest PRIVATE ${GTEST_SOURCE_DIR}/googletest)
target_compile_definitions(gtest PUBLIC GTEST_HAS_PTHREAD=0)
target_compile_options(gtest PRIVATE -Wno-error -O1)
add_library(gtest_main STATIC ${GTEST_SOURCE_DIR}/googletest/src/gtest_main.cc)
target_link_libraries(gtest_main PUBLIC gtest)
add_library(GTest::gtest ALIAS gtest)
add_library(GTest::gtest_main ALIAS gtest_main)

# Each case runs as its own Wine process (the toolchain's emulator). The cases are listed when ctest
# starts rather than after the link, because listing needs the Wine prefix that tools/with-wine sets up.
enable_testing()
include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/UnitTests.cmake)
# The stack protector's own test marks the functions it overruns. The tests' own sources are built
# at -O1: the code they test stays built as it ships, and their assertions gain nothing from -O3.
target_compile_options(unit_tests PRIVATE -fstack-protector-explicit -O1)
target_compile_options(test_support PRIVATE -O1)
set_target_properties(unit_tests PROPERTIES
    CROSSCOMPILING_EMULATOR "${BRINDLE_TOOLS_DIR}/own-tmpdir;--windows;${BRINDLE_TOOLS_DIR}/wine-run")
# Every Windows case asks the prefix's one Wine server for its start, which makes them slow to run
# many at once: a cost starts them early, beside the long tests, rather than last and few at a time,
# and a share of that server (tests/wine/wine-prefixes.json) leaves the other slots to cases that
# need the cores.
gtest_discover_tests(unit_tests TEST_PREFIX "windows." NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES COST 1 RESOURCE_GROUPS project_wine_server:1)

add_subdirectory(tools/preview)
