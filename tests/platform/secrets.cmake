velmora_test(secrets_test SOURCES ${TEST_DIR}/secrets_test.cpp LIBS velmora_platform)
if(NOT WIN32)
  set_property(TEST secrets_test APPEND PROPERTY ENVIRONMENT
    "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/velmora-no-bus;VELMORA_SECRET_SERVICE=absent")
  add_test(NAME secrets_keyring_test
           COMMAND ${PROJECT_SOURCE_DIR}/tests/platform/with_keyring.sh $<TARGET_FILE:secrets_test>)
  set_tests_properties(secrets_keyring_test PROPERTIES ENVIRONMENT "VELMORA_SECRET_SERVICE=present" TIMEOUT 120)
endif()
