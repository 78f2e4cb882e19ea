# brindle-preview's tests (native tree): the tool against the plugin's own table builder and messages,
# its Windows build under Wine, its chart in a browser and the release archives.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_executable(preview_tests
    ${CMAKE_SOURCE_DIR}/tests/preview/PreviewTest.cpp ${CMAKE_SOURCE_DIR}/tests/preview/PreviewCliTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/TestFiles.cpp ${CMAKE_SOURCE_DIR}/tests/support/LogCapture.cpp)
target_include_directories(preview_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(preview_tests PRIVATE brindle_preview GTest::gtest_main)
target_compile_definitions(preview_tests PRIVATE
    BRINDLE_PREVIEW_EXE="$<TARGET_FILE:brindle_preview_cli>"
    BRINDLE_SAMPLE_INI="${CMAKE_SOURCE_DIR}/dist/brindle.ini"
    BRINDLE_GOLDEN_DIR="${CMAKE_SOURCE_DIR}/tests/preview/golden")
set_target_properties(preview_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
set_target_properties(preview_tests PROPERTIES CROSSCOMPILING_EMULATOR ${BRINDLE_TOOLS_DIR}/own-tmpdir)
gtest_discover_tests(preview_tests TEST_PREFIX "preview." NO_PRETTY_VALUES PROPERTIES TIMEOUT 120)

# The scripted checks below take seconds each: a cost starts them at once in a tree without test
# times, beside the unit cases, rather than last.
if(BRINDLE_WIN_DIR)
    add_test(NAME preview_wine_matches_native
        COMMAND ${CMAKE_SOURCE_DIR}/tests/preview/wine_compare.sh ${BRINDLE_WIN_DIR}/tools/brindle-preview.exe
                $<TARGET_FILE:brindle_preview_cli> ${CMAKE_SOURCE_DIR}/tests/preview/files
                ${CMAKE_SOURCE_DIR}/tests/preview/golden)
    set_tests_properties(preview_wine_matches_native PROPERTIES TIMEOUT 300 COST 50)
    add_test(NAME preview_dist_package
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/preview/dist_package.py ${CMAKE_SOURCE_DIR}/tools/make-dist
                ${BRINDLE_WIN_DIR} ${BRINDLE_WIN_DIR}/../dist $<TARGET_FILE:brindle_preview_cli> ${CMAKE_SOURCE_DIR})
    set_tests_properties(preview_dist_package PROPERTIES TIMEOUT 300 COST 50)
    add_test(NAME preview_dist_reproducible
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/preview/reproducible_dist.py ${CMAKE_SOURCE_DIR}
                ${BRINDLE_WIN_DIR} ${BRINDLE_WIN_DIR}/../dist ${CMAKE_BINARY_DIR}/reproducible-dist)
    set_tests_properties(preview_dist_reproducible PROPERTIES TIMEOUT 600 COST 50)
    add_test(NAME preview_console_never_waits
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/preview/console_wait.py
                ${BRINDLE_WIN_DIR}/tests/preview_launcher.exe ${BRINDLE_WIN_DIR}/tools/brindle-preview.exe
                ${BRINDLE_TOOLS_DIR}/wine-run ${BRINDLE_WIN_DIR}/../wine-display)
    set_tests_properties(preview_console_never_waits PROPERTIES TIMEOUT 180 COST 50)
    add_test(NAME preview_wine_refuses_devices
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/preview/wine_devices.py
                ${BRINDLE_WIN_DIR}/tools/brindle-preview.exe ${BRINDLE_TOOLS_DIR}/wine-run)
    set_tests_properties(preview_wine_refuses_devices PROPERTIES TIMEOUT 300 COST 50)
endif()

add_test(NAME preview_chart_in_browser
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/preview/chart_in_browser.py $<TARGET_FILE:brindle_preview_cli>)
set_tests_properties(preview_chart_in_browser PROPERTIES TIMEOUT 150 COST 50)
