# The keyring test runs again under a session bus of its own with an unlocked
# keyring; on its own (above) it skips.
find_program(VEXLUNE_DBUS_RUN_SESSION dbus-run-session)
find_program(VEXLUNE_GNOME_KEYRING_DAEMON gnome-keyring-daemon)
if(VEXLUNE_DBUS_RUN_SESSION AND VEXLUNE_GNOME_KEYRING_DAEMON)
  add_test(NAME tst_SecretKeyring_session
    COMMAND ${VEXLUNE_DBUS_RUN_SESSION} -- sh ${CMAKE_CURRENT_LIST_DIR}/run-with-keyring.sh
            $<TARGET_FILE:tst_SecretKeyring>)
  set_tests_properties(tst_SecretKeyring_session PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0"
    TIMEOUT 120)
else()
  message(STATUS "dbus-run-session or gnome-keyring-daemon missing: the keyring test only skips")
endif()
