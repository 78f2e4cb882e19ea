# Brindle-editor.html (the page tree's) in headless Chromium, offline, against this tree's native
# preview, which it must equal byte for byte.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(BRINDLE_EDITOR_TEST ${CMAKE_SOURCE_DIR}/tests/editor/editor_in_browser.py ${BRINDLE_PAGE_DIR}/Brindle-editor.html
    $<TARGET_FILE:brindle_preview_cli>)
set(BRINDLE_PREVIEW_FILES_DIRS ${CMAKE_SOURCE_DIR}/tests/preview/golden ${CMAKE_SOURCE_DIR}/tests/preview/files)
add_test(NAME editor_reports_match_native
    COMMAND ${Python3_EXECUTABLE} ${BRINDLE_EDITOR_TEST} reports ${BRINDLE_PREVIEW_FILES_DIRS})
add_test(NAME editor_saves_the_bytes_of_its_report COMMAND ${Python3_EXECUTABLE} ${BRINDLE_EDITOR_TEST} saves)
add_test(NAME editor_shows_each_message_at_its_line COMMAND ${Python3_EXECUTABLE} ${BRINDLE_EDITOR_TEST} lines)
add_test(NAME editor_takes_a_drop_and_saves_the_csv COMMAND ${Python3_EXECUTABLE} ${BRINDLE_EDITOR_TEST} csv)
add_test(NAME editor_goes_on_after_a_trap
    COMMAND ${Python3_EXECUTABLE} ${BRINDLE_EDITOR_TEST} trap ${BRINDLE_PREVIEW_FILES_DIRS})
add_test(NAME editor_makes_no_network_request
    COMMAND ${Python3_EXECUTABLE} ${BRINDLE_EDITOR_TEST} network ${BRINDLE_PREVIEW_FILES_DIRS})
add_test(NAME editor_within_its_size COMMAND ${Python3_EXECUTABLE} ${BRINDLE_EDITOR_TEST} size)
# Seconds each, in a browser: a cost starts them at once in a tree without test times, beside the
# unit cases, rather than last.
set_tests_properties(editor_reports_match_native editor_saves_the_bytes_of_its_report
    editor_shows_each_message_at_its_line editor_takes_a_drop_and_saves_the_csv editor_goes_on_after_a_trap
    editor_makes_no_network_request editor_within_its_size PROPERTIES TIMEOUT 300 COST 50)
