velmora_test(ai_detectors_test
  SOURCES ${TEST_DIR}/fps_drop_detector_test.cpp ${TEST_DIR}/hitch_detector_test.cpp
  LIBS velmora_ai)
velmora_test(ai_tips_test SOURCES ${TEST_DIR}/tips_test.cpp LIBS velmora_ai)
velmora_test(ai_prompts_test SOURCES ${TEST_DIR}/prompts_test.cpp LIBS velmora_ai)
velmora_test(ai_local_analysis_test SOURCES ${TEST_DIR}/local_analysis_test.cpp LIBS velmora_ai)
