velmora_test(telemetry_spine_test
  SOURCES ${TEST_DIR}/collector_test.cpp ${TEST_DIR}/frame_lows_test.cpp ${TEST_DIR}/console_monitor_test.cpp
  LIBS velmora_telemetry)
# The console monitor as a program of its own: interrupted like a user would.
if(TARGET telemetry_spine_test AND NOT WIN32)
  add_dependencies(telemetry_spine_test velmora-monitor)
  target_compile_definitions(telemetry_spine_test PRIVATE VELMORA_MONITOR_EXE="$<TARGET_FILE:velmora-monitor>")
endif()
