# The check benchmark serves its proxies from the tests' proxy farm.
if(TARGET bench_check)
  target_sources(bench_check PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/ProxyFarm.cpp)
  target_include_directories(bench_check PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
