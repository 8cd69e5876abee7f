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

// The browser's own default is US Letter; the page CSS decides.
TEST(ChromiumPdf, PrintsOnTheGivenPaper) {
    for (const char* var : {"VELMORA_CHROMIUM", "EDGE_PATH", "CHROME_PATH"}) unsetenv(var);
    ASSERT_TRUE(detail::_find_chromium().has_value()) << "no Chromium-family browser on PATH";
    test::TempDir dir;
    const std::string page =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>t</title></head>"
        "<body><p>paper</p></body></html>";
    struct Case {
        platform::PaperSize paper;
        const char* size;  // the end of pdfinfo's page size line
    };
    for (const Case& c :
         {Case{platform::PaperSize::A4, "pts (A4)"}, Case{platform::PaperSize::Letter, "pts (letter)"}}) {
        SCOPED_TRACE(c.size);
        const fs::path pdf = dir / "paper.pdf";
        print_html_to_pdf(page, pdf, AI_CONSOLE_PDF, {}, c.paper);
        const auto info = platform::run_process({"pdfinfo", pdf.string()});
        ASSERT_TRUE(info.started && info.exit_code == 0) << info.err;
        EXPECT_NE(info.out.find(c.size), std::string::npos) << info.out;
    }
}

TEST(PagePaper, TheRuleGoesIntoTheHead) {
    EXPECT_EQ(with_page_size("<html><head><title>x</title></head><body></body></html>", platform::PaperSize::A4),
              "<html><head><title>x</title><style>@page { size: A4; }</style></head><body></body></html>");
    EXPECT_EQ(with_page_size("<p>bare</p>", platform::PaperSize::Letter),
              "<style>@page { size: letter; }</style><p>bare</p>");
}

}  // namespace
}  // namespace velmora::reports
