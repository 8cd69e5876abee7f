// The real browser of this machine prints both PDF exports; the text is read back with pdftotext.
#include <gtest/gtest.h>

#include "reports/ai_console_export.hpp"
#include "reports/pdf_print.hpp"
#include "reports/system_inventory_export.hpp"
#include "exports_test_data.hpp"
#include "platform/child_process.hpp"
#include "support/test_support.hpp"
#include "reports/pdf_print_detail.hpp"

namespace velmora::reports {
namespace {
namespace fs = std::filesystem;

std::string pdf_text(const fs::path& pdf) {
    auto r = platform::run_process({"pdftotext", "-layout", pdf.string(), "-"});
    EXPECT_TRUE(r.started && r.exit_code == 0) << r.err;
    return r.out;
}

TEST(ChromiumPdf, PrintsInventoryAndConsole) {
    for (const char* var : {"VELMORA_CHROMIUM", "EDGE_PATH", "CHROME_PATH"}) unsetenv(var);
    auto browser = detail::_find_chromium();
    ASSERT_TRUE(browser.has_value()) << "no Chromium-family browser on PATH";
    test::TempDir dir;
    auto clock = testdata::clock_at(testdata::GENERATED_AT);

    auto inv = testdata::inventory();
    inv.computer_name = "VELMORA-RIG <&> \"7\"";
    export_system_inventory(inv, "en", dir / "inventory.pdf", std::nullopt, clock);
    std::string text = pdf_text(dir / "inventory.pdf");
    EXPECT_NE(text.find("VELMORA-RIG <&> \"7\""), std::string::npos) << text;
    EXPECT_NE(text.find("Cores / threads"), std::string::npos) << text;
    EXPECT_NE(text.find("8 / 16"), std::string::npos) << text;

    export_ai_console(testdata::console_log() + "quote \"x\" & <tag>", "pt", dir / "console.pdf", std::nullopt, clock);
    text = pdf_text(dir / "console.pdf");
    EXPECT_NE(text.find("Diagn\xC3\xB3stico IA"), std::string::npos) << text;
    EXPECT_NE(text.find("=SUM(A1:A2) stays text"), std::string::npos) << text;
    EXPECT_NE(text.find("quote \"x\" & <tag>"), std::string::npos) << text;
}

}  // namespace
}  // namespace velmora::reports
