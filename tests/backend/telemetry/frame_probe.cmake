velmora_test(frame_probe_test
  SOURCES ${TEST_DIR}/exact_lows_test.cpp ${TEST_DIR}/frame_probe_collector_test.cpp
  LIBS velmora_telemetry)
if(NOT WIN32)
  velmora_test(frame_probe_reader_test SOURCES ${TEST_DIR}/frame_probe_reader_test.cpp LIBS velmora_telemetry)
endif()
