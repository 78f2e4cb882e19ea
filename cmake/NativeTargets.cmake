# Native build: unit tests under the sanitizers, the Wine test driver and the format check.
find_package(GTest REQUIRED)
enable_testing()
include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/UnitTests.cmake)
# Each case is a process of its own, with a temporary folder of its own; the comma locales, slow
# to build, are built once for the tree and shared.
set_target_properties(unit_tests PROPERTIES CROSSCOMPILING_EMULATOR ${BRINDLE_TOOLS_DIR}/own-tmpdir)
gtest_discover_tests(unit_tests TEST_PREFIX "native." NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT BRINDLE_LOCALE_DIR=${CMAKE_BINARY_DIR}/comma-locales)

# Ahead of the Wine tests: ninja starts what is ready in the order it is declared, and the preview's
# tests are among the longest compiles.
add_subdirectory(tools/preview)

set(BRINDLE_WIN_DIR "" CACHE PATH "Build tree of the Windows build (for the tests under Wine)")
if(BRINDLE_WIN_DIR)
    # The Windows tree's own cases (its unit tests under Wine) run from this tree's ctest too.
    file(WRITE ${CMAKE_BINARY_DIR}/WindowsTests.cmake "subdirs(\"${BRINDLE_WIN_DIR}\")\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/WindowsTests.cmake)
    add_subdirectory(tests/wine)
endif()

file(GLOB_RECURSE BRINDLE_FORMATTED_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/plugin/*.cpp ${CMAKE_SOURCE_DIR}/plugin/*.h
    ${CMAKE_SOURCE_DIR}/support/*.cpp ${CMAKE_SOURCE_DIR}/support/*.h
    ${CMAKE_SOURCE_DIR}/tests/*.cpp ${CMAKE_SOURCE_DIR}/tests/*.h
    ${CMAKE_SOURCE_DIR}/tools/*.cpp ${CMAKE_SOURCE_DIR}/tools/*.h)
add_test(NAME clang_format COMMAND clang-format --dry-run --Werror ${BRINDLE_FORMATTED_SOURCES})

# tools/install-deps, against stand-ins for dpkg and apt.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME install_deps
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/tools/install_deps.py ${BRINDLE_TOOLS_DIR}/install-deps)

# A short run of the configuration reader's fuzz target, built by clang in the fuzz tree: its workers
# fuzz side by side, sharing what they find, so that the suite waits for one worker's time only.
set(BRINDLE_FUZZ_DIR "" CACHE PATH "Build tree of the fuzz preset (for the short fuzz run)")
set(BRINDLE_FUZZ_WORKERS 4 CACHE STRING "Workers of the short fuzz run")
set(BRINDLE_FUZZ_WORKER_SECONDS 7 CACHE STRING "Length of the short fuzz run in seconds, on each worker")
if(BRINDLE_FUZZ_DIR)
    add_test(NAME config_reader_fuzz COMMAND ${CMAKE_SOURCE_DIR}/tests/fuzz/run-fuzz
        ${BRINDLE_FUZZ_DIR}/config_reader_fuzz ${BRINDLE_FUZZ_DIR}/short-run ${BRINDLE_FUZZ_WORKER_SECONDS}
        -jobs=${BRINDLE_FUZZ_WORKERS} -workers=${BRINDLE_FUZZ_WORKERS})
    # A long test of a fixed length: first, so that the others run beside it.
    set_tests_properties(config_reader_fuzz PROPERTIES TIMEOUT 300 COST 1000)
endif()

add_subdirectory(bench)
set(BRINDLE_PAGE_DIR "" CACHE PATH "Build tree of the page preset (for the editor page's tests)")
if(BRINDLE_PAGE_DIR)
    include(${CMAKE_SOURCE_DIR}/tests/editor/Tests.cmake)
endif()

# Each allocation of the query and the load made to fail in turn: a program of its own, as it
# replaces the global operator new.
add_executable(alloc_failure_tests ${CMAKE_SOURCE_DIR}/tests/unit/alloc/HooksAllocationFailureTest.cpp)
target_link_libraries(alloc_failure_tests PRIVATE test_support brindle_core brindle_reader GTest::gtest_main)
set_target_properties(alloc_failure_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    CROSSCOMPILING_EMULATOR ${BRINDLE_TOOLS_DIR}/own-tmpdir)
gtest_discover_tests(alloc_failure_tests TEST_PREFIX "native." NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60)
