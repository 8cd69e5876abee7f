#pragma once
// PDF files through a Chromium-family browser in headless mode: the page is
// written to a private temporary folder and the browser prints it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paper_size.hpp"
#include "reports/system_inventory.hpp"  // ProcessRunner

namespace velmora::reports {

// Where one caller's page and PDF live while the browser works.
struct PdfJob {
    std::string temp_prefix;  // name start of the temporary folder
    std::string html_name;
    std::string pdf_name;
};
inline const PdfJob AI_CONSOLE_PDF{"velmora-ai-export-", "console.html", "console.pdf"};
inline const PdfJob SYSTEM_REPORT_PDF{"velmora-sys-export-", "report.html", "report.pdf"};

inline constexpr double PDF_BROWSER_TIMEOUT_SEC = 60.0;
inline constexpr std::size_t PDF_MIN_BYTES = 64;  // anything smaller is not a usable PDF

// "file:///…" for an absolute path, with every byte outside the unreserved
// set percent-encoded.
std::string file_uri(const std::filesystem::path& absolute);

// The browser's arguments for one attempt (argv[0] included); `headless` is
// "--headless=new" or "--headless".
std::vector<std::string> pdf_browser_args(const std::filesystem::path& browser, std::string_view headless,
                                          const std::filesystem::path& pdf, const std::string& uri,
                                          const std::filesystem::path& profile_dir);

// The page to print with its paper set in the page CSS (an @page rule in
// front of </head>, else at the start): the browser's own default is US
// Letter whatever the user's country.
std::string with_page_size(std::string_view html, platform::PaperSize paper);

// Prints `html` to a PDF on `paper` (absent: the user's locale paper,
// platform::user_paper_size) and writes it at `target`. Raises ExportError;
// the temporary folder is removed in every case and a failure leaves no target.
void print_html_to_pdf(std::string_view html, const std::filesystem::path& target, const PdfJob& job,
                       const ProcessRunner& run = {}, std::optional<platform::PaperSize> paper = std::nullopt);

}  // namespace velmora::reports
