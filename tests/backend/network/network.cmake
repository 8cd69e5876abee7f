# A stand-in for the system ping (hangs, floods or answers on request).
add_executable(velmora_fake_ping ${TEST_DIR}/fake_ping.cpp)
target_link_libraries(velmora_fake_ping PRIVATE velmora_warnings)

velmora_test(network_monitor_test SOURCES ${TEST_DIR}/network_monitor_test.cpp
  LIBS velmora_network velmora_http_test_server)
add_dependencies(network_monitor_test velmora_fake_ping)

velmora_test(network_link_test SOURCES ${TEST_DIR}/network_link_test.cpp LIBS velmora_network)

velmora_test(ping_test_test SOURCES ${TEST_DIR}/ping_test_test.cpp LIBS velmora_network)
velmora_test(speedtest_runner_test SOURCES ${TEST_DIR}/speedtest_runner_test.cpp
  LIBS velmora_network velmora_http_test_server)

if(NOT WIN32)
  velmora_test(wlan_nl80211_test SOURCES ${TEST_DIR}/wlan_nl80211_test.cpp LIBS velmora_network)
endif()
