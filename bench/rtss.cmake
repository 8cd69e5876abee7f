velmora_bench(bench_rtss SOURCES ${BENCH_DIR}/rtss_bench.cpp LIBS velmora_telemetry)
