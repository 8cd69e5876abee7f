# One poll through the sensor-library bridge: Mono hosting the managed shim,
# the stand-in library serving a 150-sensor tree.
if(NOT WIN32 AND TARGET velmora_mono_host AND TARGET velmora_lhm_standin)
  velmora_bench(bench_lhm_bridge SOURCES ${BENCH_DIR}/lhm_bridge_bench.cpp LIBS velmora_telemetry velmora_mono_host)
  add_dependencies(bench_lhm_bridge velmora_lhm_shim velmora_lhm_standin)
  target_compile_definitions(bench_lhm_bridge PRIVATE
    VELMORA_LHM_SHIM_PATH="${VELMORA_LHM_SHIM}"
    VELMORA_LHM_STANDIN_PATH="${VELMORA_LHM_STANDIN_DIR}/LibreHardwareMonitorLib.dll")
endif()
