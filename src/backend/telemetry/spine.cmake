target_sources(${VELMORA_TARGET} PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/process_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_lows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/metrics_collector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/collector_factory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console_monitor.cpp)
