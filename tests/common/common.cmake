velmora_test(common_test
  SOURCES ${TEST_DIR}/format_test.cpp ${TEST_DIR}/text_test.cpp ${TEST_DIR}/atomic_file_test.cpp
  LIBS velmora_common velmora_version)
