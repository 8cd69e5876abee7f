# UTF-8 <-> UTF-16 conversion for the Windows API edge.
if(WIN32)
  target_sources(${VELMORA_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/wide_text.cpp)
endif()
