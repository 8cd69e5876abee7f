velmora_test(sha256_test SOURCES ${TEST_DIR}/sha256_test.cpp LIBS velmora_platform)
