velmora_test(acpi_temp_test SOURCES ${TEST_DIR}/acpi_temp_test.cpp LIBS velmora_telemetry)
add_dependencies(acpi_temp_test velmora_fake_tool)
