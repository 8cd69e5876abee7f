velmora_bench(bench_reports SOURCES ${BENCH_DIR}/reports_bench.cpp LIBS velmora_reports)
