# Test programs: a Qt text field and a GTK 3 entry that report their text on standard output, and a
# Qt application that copies given bytes in given formats.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
pkg_check_modules(INSERTION_TEST_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)

add_executable(insertion_qt_field ${CMAKE_CURRENT_LIST_DIR}/programs/qt_field.cpp)
target_link_libraries(insertion_qt_field PRIVATE Qt6::Widgets)
target_compile_options(insertion_qt_field PRIVATE -Wall -Wextra $<$<BOOL:${PARLUNE_WERROR}>:-Werror>)

add_executable(insertion_gtk_entry ${CMAKE_CURRENT_LIST_DIR}/programs/gtk_entry.cpp)
target_link_libraries(insertion_gtk_entry PRIVATE PkgConfig::INSERTION_TEST_GTK)
target_compile_options(insertion_gtk_entry PRIVATE -Wall -Wextra $<$<BOOL:${PARLUNE_WERROR}>:-Werror>)

add_executable(insertion_clipboard_owner ${CMAKE_CURRENT_LIST_DIR}/programs/clipboard_owner.cpp)
target_link_libraries(insertion_clipboard_owner PRIVATE Qt6::Gui)
target_compile_options(insertion_clipboard_owner PRIVATE -Wall -Wextra $<$<BOOL:${PARLUNE_WERROR}>:-Werror>)

# The X server and its window manager come from the apps tests' private display.
target_sources(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../apps/PrivateDisplay.cpp)

add_dependencies(${target} insertion_qt_field insertion_gtk_entry insertion_clipboard_owner)
target_compile_definitions(${target} PRIVATE PARLUNE_QT_FIELD="$<TARGET_FILE:insertion_qt_field>"
                                             PARLUNE_GTK_ENTRY="$<TARGET_FILE:insertion_gtk_entry>"
                                             PARLUNE_CLIPBOARD_OWNER="$<TARGET_FILE:insertion_clipboard_owner>")
