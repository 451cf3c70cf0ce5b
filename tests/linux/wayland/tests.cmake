# The native Wayland GTK entry of the insertion tests, and sway's command-line clients.
add_dependencies(${target} insertion_gtk_entry)
target_compile_definitions(${target} PRIVATE PARLUNE_GTK_ENTRY="$<TARGET_FILE:insertion_gtk_entry>")
