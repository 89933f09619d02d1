# The translation test runs lupdate over the translated sources, on a copy of
# the German translation.
target_compile_definitions(tst_Translation PRIVATE
  VEXLUNE_TS_FILE="${PROJECT_SOURCE_DIR}/translations/vexlune_de.ts"
  VEXLUNE_TRANSLATED_SOURCES="${VEXLUNE_TRANSLATED_SOURCES_LIST}"
  VEXLUNE_LUPDATE="$<TARGET_FILE:Qt6::lupdate>")
