# Velmora's own frame probe: the ring reader and the exact per-frame lows.
target_sources(${VELMORA_TARGET} PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/frame_probe_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exact_lows.cpp)
target_sources(${VELMORA_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/frame_probe_install.cpp)
