# Process runner, elevation, system statistics and disk counters.
target_sources(${VELMORA_TARGET} PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/process_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elevation_common.cpp)
if(WIN32)
  target_sources(${VELMORA_TARGET} PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/windows/process_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/elevation_win.cpp)
else()
  target_sources(${VELMORA_TARGET} PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/linux/process_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/elevation_linux.cpp)
endif()
