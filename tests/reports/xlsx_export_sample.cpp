// Writes the console and inventory workbooks through the program's own export
// code into the folder named by argument 1, for a reader outside this build
// (the Windows suite reads them back on the host: Wine runs no unzip).
#include <exception>
#include <filesystem>
#include <iostream>

#include "exports_test_data.hpp"
#include "reports/ai_console_export.hpp"
#include "reports/system_inventory_export.hpp"

int main(int argc, char** argv) {
    using namespace velmora::reports;
    if (argc != 2) {
        std::cerr << "usage: xlsx_export_sample <folder>\n";
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        auto clock = testdata::clock_at(testdata::GENERATED_AT);
        export_ai_console(testdata::console_log(), "en", dir / "console_en.xlsx", std::nullopt, clock);
        export_system_inventory(testdata::inventory(), "pt", dir / "inventory_pt.xlsx", std::nullopt, clock);
    } catch (const std::exception& e) {
        std::cerr << "xlsx_export_sample: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
