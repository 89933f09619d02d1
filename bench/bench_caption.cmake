# The caption benchmark drives the real main window, as the window benchmark does.
if(TARGET bench_caption)
  target_sources(bench_caption PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/HttpTestServer.cpp)
  target_include_directories(bench_caption PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  find_package(ZLIB REQUIRED)
  target_link_libraries(bench_caption PRIVATE vexlune_gui ZLIB::ZLIB Qt6::Test)
endif()
