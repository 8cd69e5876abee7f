# Sensor tree read-and-score and the top-CPU poll, each beside a raw read of the same files.
if(NOT WIN32)
  velmora_bench(bench_sensors SOURCES ${BENCH_DIR}/sensors_bench.cpp LIBS velmora_telemetry)
endif()
