# The executable's own path, environment variables and the default-handler opener.
add_executable(velmora_exe_path_helper ${TEST_DIR}/executable_path_helper.cpp)
target_link_libraries(velmora_exe_path_helper PRIVATE velmora_platform velmora_warnings)

velmora_test(platform_shell_test
  SOURCES ${TEST_DIR}/executable_path_test.cpp ${TEST_DIR}/environment_test.cpp ${TEST_DIR}/shell_open_test.cpp
  LIBS velmora_platform)
add_dependencies(platform_shell_test velmora_exe_path_helper)
