velmora_bench(bench_config SOURCES ${BENCH_DIR}/config_bench.cpp LIBS velmora_config velmora_ai)
