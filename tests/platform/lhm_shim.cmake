# Reply frames of the sensor-library bridge.
velmora_test(lhm_shim_protocol_test SOURCES ${TEST_DIR}/lhm_shim_protocol_test.cpp LIBS velmora_platform)
