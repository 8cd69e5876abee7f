target_sources(${VELMORA_TARGET} PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/providers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history.cpp)
