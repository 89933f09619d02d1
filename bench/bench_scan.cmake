# The end-to-end benchmark serves its pages with the tests' loopback server;
# the release build has no test targets, so the server is compiled in here.
if(TARGET bench_scan)
  target_sources(bench_scan PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/HttpTestServer.cpp)
  target_include_directories(bench_scan PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  find_package(ZLIB REQUIRED)
  target_link_libraries(bench_scan PRIVATE ZLIB::ZLIB)
endif()
