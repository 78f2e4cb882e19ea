# brindle-preview's tests (native tree): the tool against the plugin's own table builder and messages.
add_executable(preview_tests ${CMAKE_SOURCE_DIR}/tests/preview/PreviewTest.cpp)
target_include_directories(preview_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
target_link_libraries(preview_tests PRIVATE brindle_preview GTest::gtest_main)
target_compile_definitions(preview_tests PRIVATE
    BRINDLE_PREVIEW_EXE="$<TARGET_FILE:brindle_preview_cli>"
    BRINDLE_SAMPLE_INI="${CMAKE_SOURCE_DIR}/dist/brindle.ini")
set_target_properties(preview_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_test(NAME preview_files COMMAND preview_tests)
