# The running executable's own path.
target_sources(${VELMORA_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/executable_path_common.cpp)
if(WIN32)
  target_sources(${VELMORA_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/windows/executable_path_win.cpp)
else()
  target_sources(${VELMORA_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/linux/executable_path_linux.cpp)
endif()
