# HTTP client, network adapters and Wi-Fi readings.
target_sources(${VELMORA_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/http_common.cpp)
if(WIN32)
  target_sources(${VELMORA_TARGET} PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/windows/http_winhttp.cpp)
else()
  target_sources(${VELMORA_TARGET} PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/linux/http_curl.cpp)
endif()
