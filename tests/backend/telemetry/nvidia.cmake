# The stand-in for nvidia-smi and PresentMon that the source tests run.
add_executable(velmora_fake_tool ${TEST_DIR}/fake_tool.cpp)
target_link_libraries(velmora_fake_tool PRIVATE velmora_warnings Threads::Threads)

velmora_test(nvidia_smi_test SOURCES ${TEST_DIR}/nvidia_smi_test.cpp LIBS velmora_telemetry)
add_dependencies(nvidia_smi_test velmora_fake_tool)

# NVML first, nvidia-smi as fallback; the fake NVML library is built with the platform tests.
velmora_test(nvidia_gpu_test SOURCES ${TEST_DIR}/nvidia_gpu_test.cpp LIBS velmora_telemetry)
target_compile_definitions(nvidia_gpu_test PRIVATE FAKE_NVML_FILE="$<TARGET_FILE_NAME:fake_nvml>")
add_dependencies(nvidia_gpu_test fake_nvml velmora_fake_tool)
