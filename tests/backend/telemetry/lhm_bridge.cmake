# The sensor-library bridge run for real on Linux: Mono hosts the managed shim,
# which drives a stand-in LibreHardwareMonitorLib serving the sensor dumps.
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MONO REQUIRED IMPORTED_TARGET mono-2)
  add_library(velmora_mono_host STATIC ${TEST_DIR}/mono_host.cpp)
  target_include_directories(velmora_mono_host PUBLIC ${TEST_DIR})
  target_link_libraries(velmora_mono_host PUBLIC velmora_platform PkgConfig::MONO PRIVATE velmora_warnings)

  set(VELMORA_LHM_STANDIN_DIR ${CMAKE_CURRENT_BINARY_DIR}/lhm_standin CACHE INTERNAL "stand-in sensor library")
  add_custom_command(
    OUTPUT ${VELMORA_LHM_STANDIN_DIR}/LibreHardwareMonitorLib.dll
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMORA_LHM_STANDIN_DIR}
    COMMAND ${VELMORA_MCS} -nologo -sdk:4.x -target:library -optimize+ -warnaserror+
            -out:${VELMORA_LHM_STANDIN_DIR}/LibreHardwareMonitorLib.dll ${TEST_DIR}/lhm_standin/LibreHardwareMonitorLib.cs
    DEPENDS ${TEST_DIR}/lhm_standin/LibreHardwareMonitorLib.cs
    COMMENT "Building the stand-in sensor library"
    VERBATIM)
  add_custom_target(velmora_lhm_standin ALL DEPENDS ${VELMORA_LHM_STANDIN_DIR}/LibreHardwareMonitorLib.dll)

  velmora_test(lhm_bridge_mono_test SOURCES ${TEST_DIR}/lhm_bridge_mono_test.cpp LIBS velmora_telemetry velmora_mono_host)
  if(TARGET lhm_bridge_mono_test)
    add_dependencies(lhm_bridge_mono_test velmora_lhm_standin)
    velmora_ship_lhm_shim(lhm_bridge_mono_test)
    # Mono's runtime keeps its allocations until the process ends.
    set_property(TEST lhm_bridge_mono_test APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endif()
endif()
