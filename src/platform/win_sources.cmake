# Named shared memory (RTSS) and registry string values.
if(WIN32)
  target_sources(${VELMORA_TARGET} PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/windows/shared_memory_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/registry_win.cpp)
else()
  target_sources(${VELMORA_TARGET} PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/linux/shared_memory_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/registry_linux.cpp)
endif()
