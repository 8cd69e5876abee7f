# Sensor tree providers and process functions of this platform.
if(WIN32)
  target_sources(${VELMORA_TARGET} PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/windows/lhm_bridge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/processes.cpp)
else()
  target_sources(${VELMORA_TARGET} PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/linux/hwmon.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/processes.cpp)
endif()
