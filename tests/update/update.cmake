velmora_test(version_compare_test SOURCES ${TEST_DIR}/version_compare_test.cpp LIBS velmora_update)
velmora_test(update_checker_test SOURCES ${TEST_DIR}/checker_test.cpp ${TEST_DIR}/checker_network_test.cpp
  LIBS velmora_update velmora_http_test_server)
