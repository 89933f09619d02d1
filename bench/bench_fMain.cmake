# The window benchmark drives the real main window (offscreen) against the
# tests' loopback server, compiled in here as for the scan benchmark.
if(TARGET bench_fMain)
  target_sources(bench_fMain PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/HttpTestServer.cpp)
  target_include_directories(bench_fMain PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  find_package(ZLIB REQUIRED)
  target_link_libraries(bench_fMain PRIVATE vexlune_gui ZLIB::ZLIB)
endif()
