if(WIN32)
  velmora_test(wide_text_test SOURCES ${TEST_DIR}/wide_text_test.cpp LIBS velmora_common)
endif()
