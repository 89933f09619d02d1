# The server's benchmark stands its upstreams on the tests' proxy farm.
if(TARGET bench_serve)
  target_sources(bench_serve PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/ProxyFarm.cpp)
  target_include_directories(bench_serve PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
