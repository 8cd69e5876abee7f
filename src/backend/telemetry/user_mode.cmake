# User-mode sensors (CPU load, memory, disk counters) and the PowerShell disk fallback.
target_sources(${VELMORA_TARGET} PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/user_mode_sensors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/disk_io_fallback.cpp)
