# Sensor tree providers and process functions of this platform.
if(WIN32)
  target_sources(${VELMORA_TARGET} PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/windows/hwmon.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/gpu_devices_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/dynamic_library_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/nvml_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/pci_names_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/processes.cpp)
else()
  target_sources(${VELMORA_TARGET} PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/linux/hwmon.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/gpu_devices.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/dynamic_library_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/nvml_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/pci_names_libpci.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/processes.cpp)
endif()
target_sources(${VELMORA_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/gpu_devices_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nvml_common.cpp)
