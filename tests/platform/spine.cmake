# Process runner, elevation, system statistics and disk counters.
add_executable(velmora_proc_helper ${TEST_DIR}/process_helper.cpp)
target_link_libraries(velmora_proc_helper PRIVATE velmora_warnings)
if(WIN32)
  target_link_libraries(velmora_proc_helper PRIVATE shell32)
endif()

velmora_test(platform_process_test
  SOURCES ${TEST_DIR}/process_test.cpp
  LIBS velmora_platform)
add_dependencies(platform_process_test velmora_proc_helper)

velmora_test(platform_elevation_test
  SOURCES ${TEST_DIR}/elevation_test.cpp
  LIBS velmora_platform)

set(platform_stats_sources ${TEST_DIR}/system_stats_test.cpp ${TEST_DIR}/disk_counters_test.cpp)
if(WIN32)
  list(APPEND platform_stats_sources ${TEST_DIR}/pdh_disk_counters_test.cpp)
endif()
velmora_test(platform_stats_test
  SOURCES ${platform_stats_sources}
  LIBS velmora_platform)
