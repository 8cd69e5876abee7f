velmora_test(rtss_reader_test SOURCES ${TEST_DIR}/rtss_reader_test.cpp LIBS velmora_telemetry)
