# Shared-memory objects of this user (the frame probe's rings).
if(WIN32)
  target_sources(${VELMORA_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/windows/shared_objects_win.cpp)
else()
  target_sources(${VELMORA_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/linux/shared_objects_linux.cpp)
endif()
