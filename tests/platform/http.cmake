# The loopback server is shared with the network tests and benchmarks.
add_library(velmora_http_test_server STATIC ${TEST_DIR}/http_test_server.cpp)
target_include_directories(velmora_http_test_server PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(velmora_http_test_server PUBLIC velmora_common Threads::Threads)
if(WIN32)
  target_link_libraries(velmora_http_test_server PUBLIC ws2_32)
endif()

velmora_test(http_client_test SOURCES ${TEST_DIR}/http_client_test.cpp
  LIBS velmora_platform velmora_http_test_server)
