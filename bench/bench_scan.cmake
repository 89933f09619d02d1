# The end-to-end benchmarks serve their pages with the tests' loopback server;
# the release build has no test targets, so the server is compiled in here.
foreach(bench bench_scan bench_hostile bench_harvest)
  if(TARGET ${bench})
    target_sources(${bench} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/HttpTestServer.cpp)
    target_include_directories(${bench} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    find_package(ZLIB REQUIRED)
    target_link_libraries(${bench} PRIVATE ZLIB::ZLIB)
  endif()
endforeach()

# The plain fetch that bench_harvest runs beside vexlune-cli.
if(TARGET bench_harvest)
  find_package(CURL REQUIRED)
  add_executable(plain_fetch ${CMAKE_CURRENT_SOURCE_DIR}/plain_fetch.cpp)
  target_link_libraries(plain_fetch PRIVATE CURL::libcurl)
  target_compile_definitions(bench_harvest PRIVATE PLAIN_FETCH="$<TARGET_FILE:plain_fetch>")
  add_dependencies(bench_harvest plain_fetch)
endif()
