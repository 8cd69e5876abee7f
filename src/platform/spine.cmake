# Process runner, elevation, system statistics and disk counters.
target_sources(${VELMORA_TARGET} PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/process_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elevation_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_stats_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disk_counters_common.cpp)
if(WIN32)
  target_sources(${VELMORA_TARGET} PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/windows/process_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/elevation_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/system_stats_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/disk_counters_win.cpp)
else()
  target_sources(${VELMORA_TARGET} PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/linux/process_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/elevation_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/system_stats_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/disk_counters_linux.cpp)
endif()
