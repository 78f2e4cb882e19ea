# The unit tests, built by both compilers from the same sources. Their support code is built once,
# for every test program here that uses it.
file(GLOB BRINDLE_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(test_support OBJECT ${BRINDLE_TEST_SUPPORT_SOURCES})
target_include_directories(test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(test_support PUBLIC brindle_core brindle_reader GTest::gtest)

file(GLOB BRINDLE_UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
add_executable(unit_tests ${BRINDLE_UNIT_TEST_SOURCES})
target_link_libraries(unit_tests PRIVATE test_support brindle_core brindle_reader GTest::gtest_main)
set_target_properties(unit_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
