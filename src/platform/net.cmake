# HTTP client, network adapters, the TCP probe and Wi-Fi readings.
target_sources(${VELMORA_TARGET} PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/http_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tcp_connect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wlan_blocks.cpp)
if(WIN32)
  target_sources(${VELMORA_TARGET} PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/windows/http_winhttp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/net_adapters_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/wlan_win.cpp)
else()
  target_sources(${VELMORA_TARGET} PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/linux/http_curl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/net_adapters_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/wlan_nl80211.cpp)
endif()
