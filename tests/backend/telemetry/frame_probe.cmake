velmora_test(frame_probe_test
  SOURCES ${TEST_DIR}/exact_lows_test.cpp ${TEST_DIR}/frame_probe_collector_test.cpp
  LIBS velmora_telemetry)
if(NOT WIN32)
  velmora_test(frame_probe_reader_test SOURCES ${TEST_DIR}/frame_probe_reader_test.cpp LIBS velmora_telemetry)
endif()
if(NOT WIN32)
  velmora_test(frame_probe_e2e_test SOURCES ${TEST_DIR}/frame_probe_e2e_test.cpp LIBS velmora_telemetry)
  if(TARGET frame_probe_e2e_test)
    add_dependencies(frame_probe_e2e_test velmora_probe)
    target_compile_definitions(frame_probe_e2e_test PRIVATE VELMORA_PROBE_DIR="$<TARGET_FILE_DIR:velmora_probe>")
  endif()
endif()
