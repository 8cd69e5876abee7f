# Frame sources (RTSS shared memory and launcher, PresentMon) and the
# fallback sensors that run a child program or read thermal zones.
target_sources(${VELMORA_TARGET} PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/source_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rtss_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rtss_launch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/acpi_temp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nvidia_smi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nvidia_gpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/presentmon_reader.cpp)
