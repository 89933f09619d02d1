# The MaxMind DB copy of the legacy database is written with the tests' writer.
target_sources(bench_geoip PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/MmdbWriter.cpp)
target_include_directories(bench_geoip PRIVATE ${PROJECT_SOURCE_DIR}/tests)
