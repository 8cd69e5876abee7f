velmora_bench(bench_analysis SOURCES ${BENCH_DIR}/analysis_bench.cpp LIBS velmora_ai)
