target_sources(${VELMORA_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/client.cpp)
