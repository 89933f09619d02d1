# Two tests run again under a session bus of their own (on their own, the
# keyring test skips): the keyring test with an unlocked keyring, and the key
# file test on a bus where nothing may start a keyring daemon.
find_program(VEXLUNE_DBUS_RUN_SESSION dbus-run-session)
find_program(VEXLUNE_GNOME_KEYRING_DAEMON gnome-keyring-daemon)
if(VEXLUNE_DBUS_RUN_SESSION AND VEXLUNE_GNOME_KEYRING_DAEMON)
  add_test(NAME tst_SecretKeyring_session
    COMMAND ${VEXLUNE_DBUS_RUN_SESSION} -- sh ${CMAKE_CURRENT_LIST_DIR}/run-with-keyring.sh
            $<TARGET_FILE:tst_SecretKeyring>)
  add_test(NAME tst_SecretStore_session
    COMMAND ${VEXLUNE_DBUS_RUN_SESSION} -- sh ${CMAKE_CURRENT_LIST_DIR}/run-with-keyring.sh --no-keyring
            $<TARGET_FILE:tst_SecretStore>)
  set_tests_properties(tst_SecretKeyring_session tst_SecretStore_session PROPERTIES
    ENVIRONMENT "${VEXLUNE_TEST_ENVIRONMENT}"
    TIMEOUT 120)
else()
  message(STATUS "dbus-run-session or gnome-keyring-daemon missing: the keyring test only skips")
endif()
