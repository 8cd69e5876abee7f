velmora_test(ai_providers_test SOURCES ${TEST_DIR}/providers_test.cpp LIBS velmora_ai)
velmora_test(ai_history_test SOURCES ${TEST_DIR}/history_test.cpp LIBS velmora_ai)
