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
