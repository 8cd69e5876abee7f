# Opening addresses and files with the default handler; environment variables.
target_sources(${VELMORA_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/shell_open_common.cpp)
if(WIN32)
  target_sources(${VELMORA_TARGET} PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/windows/shell_open_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/environment_win.cpp)
else()
  target_sources(${VELMORA_TARGET} PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/linux/shell_open_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/environment_linux.cpp)
endif()
