velmora_test(rtss_reader_test SOURCES ${TEST_DIR}/rtss_reader_test.cpp LIBS velmora_telemetry)
velmora_test(rtss_launch_test SOURCES ${TEST_DIR}/rtss_launch_test.cpp LIBS velmora_telemetry)
add_dependencies(rtss_launch_test velmora_fake_tool)
