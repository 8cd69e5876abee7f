target_sources(${VELMORA_TARGET} PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/report_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_inventory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_inventory_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_inventory_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ai_console_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_print.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xlsx_sheet.cpp)
if(NOT WIN32)
  # The Linux inventory reads the kernel's files, dmidecode, lsblk and the PCI ID database (libpci).
  target_sources(${VELMORA_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/system_inventory_linux.cpp)
endif()
# libxlsxwriter exists for the Linux build only; without it the XLSX exports
# raise a clear export error and everything else still builds.
if(TARGET PkgConfig::XLSXWRITER)
  target_link_libraries(${VELMORA_TARGET} PUBLIC PkgConfig::XLSXWRITER)
  target_compile_definitions(${VELMORA_TARGET} PUBLIC VELMORA_HAVE_XLSXWRITER=1)
endif()
