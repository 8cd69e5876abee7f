# GPU model, NVML (against our fake library) and the PCI ID lookup.
add_library(fake_nvml SHARED ${TEST_DIR}/fake_nvml.cpp)
if(WIN32)
  # The driver's file name, and no MinGW runtime DLLs for Wine to find.
  set_target_properties(fake_nvml PROPERTIES OUTPUT_NAME nvml PREFIX "")
  target_link_options(fake_nvml PRIVATE -static-libgcc -static-libstdc++)
endif()

velmora_test(platform_nvml_test SOURCES ${TEST_DIR}/nvml_test.cpp LIBS velmora_platform)
target_compile_definitions(platform_nvml_test PRIVATE FAKE_NVML_FILE="$<TARGET_FILE_NAME:fake_nvml>")
add_dependencies(platform_nvml_test fake_nvml)

if(NOT WIN32)
  velmora_test(platform_gpu_devices_test SOURCES ${TEST_DIR}/gpu_devices_test.cpp LIBS velmora_platform)
  velmora_test(platform_pci_names_test SOURCES ${TEST_DIR}/pci_names_test.cpp LIBS velmora_platform)
endif()
