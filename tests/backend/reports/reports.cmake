velmora_test(reports_inventory_test
  SOURCES ${TEST_DIR}/system_inventory_test.cpp
  LIBS velmora_reports)
if(NOT WIN32)
  velmora_test(reports_inventory_linux_test
    SOURCES ${TEST_DIR}/system_inventory_linux_test.cpp
    LIBS velmora_reports)
endif()

# Stands in for the browser in the PDF tests.
add_executable(velmora_fake_browser ${TEST_DIR}/fake_browser.cpp)
target_link_libraries(velmora_fake_browser PRIVATE velmora_warnings)

velmora_test(reports_report_test
  SOURCES ${TEST_DIR}/system_inventory_report_test.cpp
  LIBS velmora_reports)
velmora_test(reports_exports_test
  SOURCES ${TEST_DIR}/exports_test.cpp
  LIBS velmora_reports)
add_dependencies(reports_exports_test velmora_fake_browser)
velmora_test(reports_xlsx_test
  SOURCES ${TEST_DIR}/xlsx_export_test.cpp
  LIBS velmora_reports)
if(NOT WIN32)
  velmora_test(reports_chromium_pdf_test
    SOURCES ${TEST_DIR}/chromium_pdf_test.cpp
    LIBS velmora_reports)
endif()
