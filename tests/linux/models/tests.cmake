# A stand-in mirror on 127.0.0.1 (the cleanup tests' server), and archives made with libarchive.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_sources(linux_${area} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/linux/cleanup/LocalHttpServer.cpp)
target_include_directories(linux_${area} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/linux/cleanup)
target_link_libraries(linux_${area} PRIVATE PkgConfig::HTTPLIB)
