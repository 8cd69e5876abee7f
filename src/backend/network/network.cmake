# Ping monitor, link inspector and the two network tests.
target_sources(${VELMORA_TARGET} PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/network_monitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ping_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/speedtest_runner.cpp)
