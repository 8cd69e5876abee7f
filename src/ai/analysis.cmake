target_sources(${VELMORA_TARGET} PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fps_drop_detector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hitch_detector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tips.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prompts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_analysis.cpp)
