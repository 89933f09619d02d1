# The window's check benchmark: the real main window (offscreen) checking the
# check benchmark's farm, against the command line on the same proxies.
if(TARGET bench_checkWindow)
  target_sources(bench_checkWindow PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/ProxyFarm.cpp)
  target_include_directories(bench_checkWindow PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(bench_checkWindow PRIVATE vexlune_gui)
endif()
