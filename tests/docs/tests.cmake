# The manual pages against the programs' --help, and the bash completion run
# through bash.
if(TARGET man)
  target_compile_definitions(tst_ManPages PRIVATE
    VEXLUNE_GUI="$<TARGET_FILE:vexlune>" VEXLUNE_MAN_DIR="${VEXLUNE_MAN_DIR}")
  add_dependencies(tst_ManPages vexlune man)
else()
  set_tests_properties(tst_ManPages PROPERTIES DISABLED TRUE)
  target_compile_definitions(tst_ManPages PRIVATE VEXLUNE_GUI="" VEXLUNE_MAN_DIR="")
endif()
target_compile_definitions(tst_Completion PRIVATE
  VEXLUNE_COMPLETION="${PROJECT_SOURCE_DIR}/resources/vexlune-cli.bash-completion")
