velmora_bench(bench_network SOURCES ${BENCH_DIR}/network_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/platform/http_test_server.cpp
  LIBS velmora_network)
