velmora_test(acpi_temp_test SOURCES ${TEST_DIR}/acpi_temp_test.cpp LIBS velmora_telemetry)
