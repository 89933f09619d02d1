# The network database is written with the tests' writer; libmaxminddb's own
# lookups are the measure.
target_sources(bench_asn PRIVATE ${PROJECT_SOURCE_DIR}/tests/fixtures/MmdbWriter.cpp)
target_include_directories(bench_asn PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_asn PRIVATE PkgConfig::MAXMINDDB)
