#include "reports/pdf_print.hpp"

#include <cstdlib>
#include <system_error>

#include "reports/export_common.hpp"
#include "reports/report_text.hpp"
#include "platform/atomic_file.hpp"
#include "common/text.hpp"
#include "platform/child_process.hpp"
#include "platform/environment.hpp"
#include "platform/os.hpp"
#include "platform/os_choices.hpp"
#include "reports/pdf_print_detail.hpp"

namespace velmora::reports {
namespace fs = std::filesystem;
namespace {

const char* const NO_BROWSER =
    "PDF export needs Microsoft Edge or Chrome (headless print-to-pdf). Export as HTML and use Print \xE2\x86\x92 Save "
    "as PDF instead.";
const char* const PRINT_FAILED =
    "PDF generation failed via browser print-to-pdf. Try HTML export and Print \xE2\x86\x92 Save as PDF.";

std::optional<fs::path> env_path(const char* name) {
    auto v = platform::get_env(name);
    if (!v) return std::nullopt;
    return platform::path_from_utf8(*v);
}

std::uintmax_t size_of(const fs::path& p) {
    std::error_code ec;
    auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

}  // namespace

std::optional<fs::path> detail::_find_chromium() {
    for (const char* var : {"VELMORA_CHROMIUM", "EDGE_PATH", "CHROME_PATH"})
        if (auto p = env_path(var); p && platform::is_file(*p)) return p;
    if (!platform::os_choices().drive_letter_paths) {
        for (const char* name : {"chromium", "chromium-browser", "google-chrome", "microsoft-edge", "brave-browser"})
            if (auto p = platform::find_on_path(name)) return p;
        return std::nullopt;
    }
    auto local = env_path("LOCALAPPDATA");
    std::vector<fs::path> fixed = {
        L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
        L"C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe",
    };
    if (local) fixed.push_back(*local / L"Microsoft\\Edge\\Application\\msedge.exe");
    fixed.push_back(L"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe");
    fixed.push_back(L"C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe");
    if (local) fixed.push_back(*local / L"Google\\Chrome\\Application\\chrome.exe");
    fixed.push_back(L"C:\\Program Files\\BraveSoftware\\Brave-Browser\\Application\\brave.exe");
    for (const auto& p : fixed)
        if (platform::is_file(p)) return p;
    return std::nullopt;
}

std::string file_uri(const fs::path& absolute) {
    std::string p = path_utf8(absolute);
    if (platform::os_choices().drive_letter_paths) {
        for (char& c : p)
            if (c == '\\') c = '/';
        if (!p.empty() && p[0] != '/') p.insert(p.begin(), '/');  // C:/… → /C:/…
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : p) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::vector<std::string> pdf_browser_args(const fs::path& browser, std::string_view headless, const fs::path& pdf,
                                          const std::string& uri, const fs::path& profile_dir) {
    // The five print arguments come first, together and in their fixed order;
    // the browser reads switches anywhere on its command line, so ours follow.
    std::vector<std::string> args = {path_utf8(browser),
                                     std::string(headless),
                                     "--disable-gpu",
                                     "--no-pdf-header-footer",
                                     "--print-to-pdf=" + path_utf8(pdf),
                                     uri};
    // The browser refuses to start its sandbox as root.
    if (platform::running_as_root()) args.push_back("--no-sandbox");
    // A throw-away profile keeps a running browser window from taking the job,
    // and the remaining switches keep a one-page print from going online.
    args.push_back("--user-data-dir=" + path_utf8(profile_dir));
    for (const char* s :
         {"--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"})
        args.push_back(s);
    return args;
}

std::string with_page_size(std::string_view html, platform::PaperSize paper) {
    const std::string rule =
        std::string("<style>@page { size: ") + (paper == platform::PaperSize::Letter ? "letter" : "A4") + "; }</style>";
    std::string out(html);
    const auto head_end = out.find("</head>");
    out.insert(head_end == std::string::npos ? 0 : head_end, rule);
    return out;
}

void print_html_to_pdf(std::string_view html, const fs::path& target, const PdfJob& job, const ProcessRunner& run,
                       std::optional<platform::PaperSize> paper) {
    auto browser = detail::_find_chromium();
    if (!browser) throw ExportError(NO_BROWSER);
    check_export_folder(target);

    ScopedTempDir temp(job.temp_prefix);
    std::error_code ec;
    fs::path folder = fs::absolute(temp.path(), ec);
    if (ec) folder = temp.path();
    const fs::path page = folder / job.html_name;
    const fs::path pdf = folder / job.pdf_name;
    const fs::path profile = folder / "profile";
    const std::string printed = with_page_size(html, paper ? *paper : platform::user_paper_size());
    if (auto err = platform::atomic_write_file(page, printed))
        throw ExportError("Could not write the page to print: " + *err);
    const std::string uri = file_uri(page);

    platform::ProcessOptions options;
    options.timeout_sec = PDF_BROWSER_TIMEOUT_SEC;
    options.max_output_bytes = 1u << 20;
    auto attempt = [&](std::string_view headless) {
        auto argv = pdf_browser_args(*browser, headless, pdf, uri, profile);
        auto result = run ? run(argv, options) : platform::run_process(argv, options);
        if (result.timed_out)
            throw ExportError(
                "PDF generation failed: the browser did not finish within 60 s. Try HTML export and "
                "Print \xE2\x86\x92 Save as PDF.");
        return result;
    };

    auto first = attempt("--headless=new");
    bool ok = first.started && first.exit_code == 0 && platform::is_file(pdf) && size_of(pdf) >= PDF_MIN_BYTES;
    platform::ProcessResult last = first;
    if (!ok) {
        fs::remove(pdf, ec);
        last = attempt("--headless");
    }
    if (!platform::is_file(pdf) || size_of(pdf) < PDF_MIN_BYTES) {
        std::string detail = common::trim(common::repair_utf8(last.err));
        if (detail.empty()) detail = common::trim(common::repair_utf8(last.out));
        std::string message = PRINT_FAILED;
        if (!detail.empty()) message += " (" + common::trim(cut_chars(detail, 240)) + ")";
        throw ExportError(message);
    }
    auto bytes = platform::read_file(pdf);
    if (!bytes) throw ExportError("Could not read the PDF the browser wrote");
    write_export_file(target, *bytes);
}

}  // namespace velmora::reports
