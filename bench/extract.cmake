# The PCRE2 yardstick that bench_extract runs beside vexlune-cli.
add_executable(pcre2_extract ${CMAKE_CURRENT_SOURCE_DIR}/pcre2_extract.cpp)
target_link_libraries(pcre2_extract PRIVATE vexlune_core PkgConfig::PCRE2)
target_compile_definitions(bench_extract PRIVATE PCRE2_EXTRACT="$<TARGET_FILE:pcre2_extract>")
add_dependencies(bench_extract pcre2_extract vexlune-cli)
