target_sources(${VELMORA_TARGET} PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/version_compare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/checker.cpp)
