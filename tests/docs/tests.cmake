# The manual pages and the bash completion against the programs' --help, the
# completion run through bash, and the menu entry and software-centre data.
if(TARGET man)
  target_compile_definitions(tst_ManPages PRIVATE
    VEXLUNE_GUI="$<TARGET_FILE:vexlune>" VEXLUNE_MAN_DIR="${VEXLUNE_MAN_DIR}"
    VEXLUNE_MAIN_FORM="${PROJECT_SOURCE_DIR}/src/gui/fMain.ui")
  add_dependencies(tst_ManPages vexlune man)
else()
  set_tests_properties(tst_ManPages PROPERTIES DISABLED TRUE)
  target_compile_definitions(tst_ManPages PRIVATE VEXLUNE_GUI="" VEXLUNE_MAN_DIR=""
    VEXLUNE_MAIN_FORM="")
endif()
target_compile_definitions(tst_Completion PRIVATE
  VEXLUNE_COMPLETION="${PROJECT_SOURCE_DIR}/resources/vexlune-cli.bash-completion")
find_program(VEXLUNE_APPSTREAMCLI appstreamcli)
find_program(VEXLUNE_DESKTOP_FILE_VALIDATE desktop-file-validate)
if(VEXLUNE_APPSTREAMCLI AND VEXLUNE_DESKTOP_FILE_VALIDATE)
  add_test(NAME desktop_files
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/desktop-files.sh ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
else()
  message(STATUS "appstreamcli or desktop-file-validate missing: the menu entry and metadata are not checked")
endif()
