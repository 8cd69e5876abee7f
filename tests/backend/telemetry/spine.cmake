velmora_test(telemetry_spine_test
  SOURCES ${TEST_DIR}/collector_test.cpp ${TEST_DIR}/frame_lows_test.cpp ${TEST_DIR}/console_monitor_test.cpp
  LIBS velmora_telemetry)
