# The end-to-end benchmarks serve their pages with the tests' loopback server;
# the release build has no test targets, so the server is compiled in here.
foreach(bench bench_scan bench_hostile)
  if(TARGET ${bench})
    target_sources(${bench} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/HttpTestServer.cpp)
    target_include_directories(${bench} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    find_package(ZLIB REQUIRED)
    target_link_libraries(${bench} PRIVATE ZLIB::ZLIB)
  endif()
endforeach()
