velmora_test(telemetry_user_mode_test
  SOURCES ${TEST_DIR}/user_mode_test.cpp
  LIBS velmora_telemetry)
