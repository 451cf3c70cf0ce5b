# Markup in outside text is checked against a local HTTP server that counts what it is asked for.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_sources(ui_${area} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/linux/cleanup/LocalHttpServer.cpp)
target_link_libraries(ui_${area} PRIVATE PkgConfig::HTTPLIB)
