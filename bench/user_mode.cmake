velmora_bench(bench_user_mode SOURCES ${BENCH_DIR}/user_mode_bench.cpp LIBS velmora_telemetry)
