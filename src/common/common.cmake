target_sources(${VELMORA_TARGET} PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/atomic_file.cpp)
