velmora_bench(bench_collector SOURCES ${BENCH_DIR}/collector_bench.cpp LIBS velmora_telemetry)
