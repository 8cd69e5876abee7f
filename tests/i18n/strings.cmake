velmora_test(i18n_strings_test SOURCES ${TEST_DIR}/strings_test.cpp LIBS velmora_i18n)
