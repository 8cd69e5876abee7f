velmora_test(config_test SOURCES ${TEST_DIR}/config_test.cpp LIBS velmora_config)
if(NOT WIN32)
  # No Secret Service at all: keys stay in memory and never reach the file.
  set_property(TEST config_test APPEND PROPERTY ENVIRONMENT
    "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/velmora-no-bus;VELMORA_SECRET_SERVICE=absent")
  # A real gnome-keyring in a private D-Bus session.
  add_test(NAME config_keyring_test
           COMMAND ${PROJECT_SOURCE_DIR}/tests/platform/with_keyring.sh $<TARGET_FILE:config_test>)
  set_tests_properties(config_keyring_test PROPERTIES
    ENVIRONMENT "VELMORA_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures;VELMORA_TEST_BIN=${CMAKE_CURRENT_BINARY_DIR};VELMORA_SECRET_SERVICE=present"
    TIMEOUT 300)
endif()
