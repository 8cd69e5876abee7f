velmora_test(ai_client_test SOURCES ${TEST_DIR}/client_test.cpp LIBS velmora_ai velmora_http_test_server)
