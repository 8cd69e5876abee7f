# Hardware sensor reader and the process functions.
target_sources(${VELMORA_TARGET} PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/lhm_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/foreground.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_enum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_cpu.cpp)
