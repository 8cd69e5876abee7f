#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "reports/ai_console_export.hpp"
#include "reports/history_export.hpp"
#include "reports/pdf_print.hpp"
#include "reports/report_text.hpp"
#include "reports/system_inventory_export.hpp"
#include "reports/xlsx_sheet.hpp"
#include "platform/atomic_file.hpp"
#include "common/text.hpp"
#include "exports_test_data.hpp"
#include "support/test_support.hpp"
#include "reports/pdf_print_detail.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace velmora::reports {
namespace {
namespace fs = std::filesystem;
using testdata::clock_at;
using testdata::GENERATED_AT;

std::string slurp(const fs::path& p) {
    auto d = platform::read_file(p);
    if (!d) throw std::runtime_error("cannot read " + p.string());
    return *d;
}

// A golden file holds line feeds and the placeholders {generated}, {gen_iso}
// and {t0}, {t1}, …, which stand for local times so the files do not depend on
// the time zone; the export must equal it with the platform's line endings.
std::string golden(const std::string& name) {
    std::string text = slurp(test::fixtures_dir() / "exports" / name);
    text = common::replace_all(text, "{generated}", format_timestamp(GENERATED_AT));
    text = common::replace_all(text, "{gen_iso}", local_time(GENERATED_AT, "%Y-%m-%d %H:%M:%S"));
    auto records = testdata::records();
    for (std::size_t i = 0; i < records.size(); ++i)
        text = common::replace_all(text, "{t" + std::to_string(i) + "}", format_timestamp(records[i].timestamp));
    return platform::to_native_newlines(text);
}

void expect_golden(const fs::path& written, const std::string& name) {
    const std::string actual = slurp(written);
    if (const char* update = std::getenv("VELMORA_WRITE_GOLDEN")) {
        // Regenerates a draft for review: times back to placeholders, line feeds only.
        std::string draft = common::replace_all(actual, "\r\n", "\n");
        draft = common::replace_all(draft, format_timestamp(GENERATED_AT), "{generated}");
        draft = common::replace_all(draft, local_time(GENERATED_AT, "%Y-%m-%d %H:%M:%S"), "{gen_iso}");
        auto records = testdata::records();
        for (std::size_t i = 0; i < records.size(); ++i)
            draft = common::replace_all(draft, format_timestamp(records[i].timestamp), "{t" + std::to_string(i) + "}");
        platform::atomic_write_file(fs::path(update) / name, draft);
    }
    const std::string expected = golden(name);
    EXPECT_EQ(actual, expected) << name;
}

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}
void unset_env(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

std::size_t count_entries(const fs::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

// ---- Goldens -------------------------------------------------------------------

TEST(ExportGolden, EveryTextFormatAndLanguage) {
    test::TempDir dir;
    auto clock = clock_at(GENERATED_AT);
    const auto inv = testdata::inventory();
    const auto records = testdata::records();
    const std::string log = testdata::console_log();
    for (std::string lang : {"en", "pt"}) {
        for (std::string fmt : {"txt", "html"}) {
            auto p = dir / ("inventory_" + lang + "." + fmt);
            EXPECT_EQ(export_system_inventory(inv, lang, p, std::nullopt, clock), p);
            expect_golden(p, "inventory_" + lang + "." + fmt);
            p = dir / ("console_" + lang + "." + fmt);
            EXPECT_EQ(export_ai_console(log, lang, p, std::nullopt, clock), p);
            expect_golden(p, "console_" + lang + "." + fmt);
        }
        for (std::string fmt : {"txt", "html", "json"}) {
            auto p = dir / ("history_" + lang + "." + fmt);
            EXPECT_EQ(export_history_records(records, lang, p, std::nullopt, clock), p);
            expect_golden(p, "history_" + lang + "." + fmt);
        }
    }
}

TEST(ExportGolden, EmptyInputs) {
    test::TempDir dir;
    auto clock = clock_at(GENERATED_AT);
    export_history_records({}, "en", dir / "h.txt", std::nullopt, clock);
    expect_golden(dir / "h.txt", "history_empty_en.txt");
    export_history_records({}, "en", dir / "h.html", std::nullopt, clock);
    EXPECT_NE(slurp(dir / "h.html").find("<p class=\"sub\">No entries yet."), std::string::npos);
    EXPECT_EQ(slurp(dir / "h.html").find("<section"), std::string::npos);
    export_history_records({}, "en", dir / "h.json", std::nullopt, clock);
    auto j = nlohmann::json::parse(slurp(dir / "h.json"));
    EXPECT_EQ(j["count"], 0);
    EXPECT_TRUE(j["entries"].is_array() && j["entries"].empty());
    export_ai_console(std::nullopt, "en", dir / "c.txt", std::nullopt, clock);
    expect_golden(dir / "c.txt", "console_empty_en.txt");
    export_ai_console(std::string(" \n\t\n"), "en", dir / "c2.txt", std::nullopt, clock);
    EXPECT_EQ(slurp(dir / "c2.txt"), slurp(dir / "c.txt"));
    SystemInventory failed;
    failed.error = "Empty PowerShell inventory response";
    export_system_inventory(failed, "en", dir / "failed.txt", std::nullopt, clock);
    expect_golden(dir / "failed.txt", "inventory_failed_en.txt");
}

TEST(HistoryExport, JsonEntriesMirrorTheRecords) {
    test::TempDir dir;
    const auto records = testdata::records();
    export_history_records(records, "pt", dir / "h.json", std::nullopt, clock_at(GENERATED_AT));
    const std::string text = slurp(dir / "h.json");
    auto j = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"app", "title", "generated_at", "language", "count", "entries"}));
    ASSERT_EQ(j["entries"].size(), records.size());
    keys.clear();
    for (auto& [k, v] : j["entries"][0].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "timestamp", "game", "kind", "source", "text", "fps_before",
                                              "fps_after", "drop_pct"}));
    EXPECT_EQ(j["entries"][0]["game"], records[0].game);  // "<" and "&" unchanged
    EXPECT_EQ(j["entries"][0]["timestamp"].get<double>(), records[0].timestamp);
    EXPECT_TRUE(j["entries"][1]["fps_after"].is_null());
    EXPECT_NE(text.find("Hist\xC3\xB3rico"), std::string::npos);  // not escaped as \u00f3
    EXPECT_EQ(text.back(), '\n');
}

TEST(HistoryExport, MetricLines) {
    ai::AnalysisRecord r;
    r.kind = "fps_drop";
    r.figures.fps_before = 144.5;
    r.figures.drop_pct = 42.5;
    EXPECT_EQ(metric_line("en", r),
              "FPS: 144 \xE2\x86\x92 0 (\xE2\x88\x92"
              "42%)");
    r.kind = "hitch";
    r.figures = ai::EventFigures::of_hitch(6.95, 41.25, 2.7);
    EXPECT_EQ(metric_line("pt", r),
              "Frametime: 7.0 \xE2\x86\x92 41.2 ms (\xC3\x97"
              "2.7)");
    r.kind = "manual";
    EXPECT_FALSE(metric_line("en", r).has_value());
    r.kind = "fps_drop";
    r.figures = ai::EventFigures::of_fps_drop(std::nullopt, 41.25, 42.5);
    EXPECT_FALSE(metric_line("en", r).has_value());
    EXPECT_EQ(kind_label("en", "something_new"), "Manual analysis");
    EXPECT_EQ(kind_label("pt", "hitch"), "Travamento");
    EXPECT_EQ(kind_label("en", "baseline"), "Compared with your usual");
}

// ---- Format choice and write errors ----------------------------------------------

TEST(ExportFormats, ExtensionsAliasesAndRefusals) {
    test::TempDir dir;
    auto clock = clock_at(GENERATED_AT);
    const auto inv = testdata::inventory();
    EXPECT_EQ(export_system_inventory(inv, "en", dir / "inventory.HTM", std::nullopt, clock), dir / "inventory.HTM");
    EXPECT_EQ(slurp(dir / "inventory.HTM").rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(export_ai_console(std::string("x"), "en", dir / "LOG.HTM", std::nullopt, clock), dir / "LOG.HTM");
    EXPECT_EQ(slurp(dir / "LOG.HTM").rfind("<!DOCTYPE html>", 0), 0u);
    export_history_records({}, "en", dir / "h.htm", std::nullopt, clock);
    EXPECT_EQ(slurp(dir / "h.htm").rfind("<!DOCTYPE html>", 0), 0u);
    // An explicit format wins over the extension.
    export_ai_console(std::string("x"), "en", dir / "log.data", std::string("TXT"), clock);
    EXPECT_EQ(slurp(dir / "log.data").rfind("Velmora", 0), 0u);

    struct Refusal {
        std::function<void()> run;
        std::string message;
        fs::path path;
    };
    const std::vector<Refusal> refusals = {
        {[&] { export_system_inventory(inv, "en", dir / "inventory.csv", std::nullopt, clock); },
         "Unsupported export format: csv", dir / "inventory.csv"},
        {[&] { export_ai_console(std::string("x"), "en", dir / "log.csv", std::nullopt, clock); },
         "Unsupported export format: csv", dir / "log.csv"},
        {[&] { export_history_records({}, "en", dir / "h.xlsx", std::nullopt, clock); },
         "Unsupported export format: xlsx", dir / "h.xlsx"},
        {[&] { export_history_records({}, "en", dir / "h.txt", std::string("pdf"), clock); },
         "Unsupported export format: pdf", dir / "h.txt"},
        {[&] { export_ai_console(std::string("x"), "en", dir / "noext", std::nullopt, clock); },
         "Unsupported export format: ", dir / "noext"},
    };
    for (const auto& r : refusals) {
        try {
            r.run();
            ADD_FAILURE() << "no error for " << r.message;
        } catch (const ExportError& e) {
            EXPECT_EQ(e.what(), r.message);
        }
        EXPECT_FALSE(fs::exists(r.path));
    }
}

TEST(ExportErrors, MissingOrReadOnlyFolderLeavesNoFile) {
    test::TempDir dir;
    auto clock = clock_at(GENERATED_AT);
    const auto inv = testdata::inventory();
    std::vector<fs::path> targets = {dir / "missing" / "out.txt"};
#ifndef _WIN32
    fs::path ro = dir / "readonly";
    fs::create_directory(ro);
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    // Root ignores folder permissions; a sysfs folder refuses new files to everyone.
    targets.push_back(::geteuid() == 0 ? fs::path("/sys/velmora-export-test.txt") : ro / "out.txt");
#endif
    for (const auto& target : targets) {
        for (std::string fmt : {"txt", "html", "json", "xlsx"}) {
            fs::path p = target;
            p.replace_extension(fmt);
            try {
                if (fmt == "json")
                    export_history_records(testdata::records(), "en", p, std::nullopt, clock);
                else if (fmt == "html")
                    export_ai_console(testdata::console_log(), "en", p, std::nullopt, clock);
                else
                    export_system_inventory(inv, "en", p, std::nullopt, clock);
                ADD_FAILURE() << "no error for " << p;
            } catch (const ExportError& e) {
                std::string msg = e.what();
                EXPECT_EQ(msg.rfind("Could not write ", 0), 0u) << msg;
            }
            EXPECT_FALSE(fs::exists(p));
        }
    }
#ifndef _WIN32
    EXPECT_EQ(count_entries(ro), 0u);  // no temporary file left either
    fs::permissions(ro, fs::perms::owner_all, fs::perm_options::replace);
#endif
}

// ---- HTML escaping ---------------------------------------------------------------

TEST(HtmlEscaping, EveryInsertedText) {
    test::TempDir dir;
    auto clock = clock_at(GENERATED_AT);
    const std::string nasty = "<b>&\"'\x01\x1f\x7f</b>";
    const std::string escaped = "&lt;b&gt;&amp;&quot;&#x27;\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD&lt;/b&gt;";
    auto check = [&](const fs::path& p, std::size_t min_hits) {
        std::string html = slurp(p);
        EXPECT_EQ(html.find(nasty), std::string::npos);
        for (char c : html) {
            auto u = static_cast<unsigned char>(c);
            EXPECT_FALSE((u < 0x20 && c != '\n' && c != '\r' && c != '\t') || u == 0x7F) << p;
        }
        std::size_t hits = 0;
        for (auto pos = html.find(escaped); pos != std::string::npos; pos = html.find(escaped, pos + 1)) ++hits;
        EXPECT_GE(hits, min_hits) << p;
    };

    SystemInventory inv;
    inv.computer_name = inv.pc_manufacturer = inv.os.caption = nasty;
    inv.cpu.name = nasty;  // also a chip
    inv.ram.modules.push_back(RamModule{nasty, nasty, 8.0, 0, 0, nasty, "", "A", "", ""});
    inv.ram.total_gb = 8;
    inv.ram.channel_mode = "dual";
    inv.ram.channel_label = "Dual-channel";
    inv.gpus.push_back(GpuInfo{nasty, nasty, std::nullopt, nasty, ""});
    inv.disks.push_back(DiskInfo{nasty, "", 100, nasty, "SSD", nasty, ""});
    inv.board = {nasty, "", nasty, ""};
    export_system_inventory(inv, "en", dir / "inv.html", std::nullopt, clock);
    check(dir / "inv.html", 9);
    // The page language comes from the caller, too.
    export_system_inventory(inv, "e\"n", dir / "lang.html", std::nullopt, clock);
    EXPECT_NE(slurp(dir / "lang.html").find("<html lang=\"e&quot;n\">"), std::string::npos);

    ai::AnalysisRecord r;
    r.game = r.source = r.text = r.kind = nasty;
    r.timestamp = 1.7e9;
    export_history_records({r}, "en", dir / "h.html", std::nullopt, clock);
    check(dir / "h.html", 3);
    export_ai_console(nasty + "\n" + nasty, "en", dir / "c.html", std::nullopt, clock);
    check(dir / "c.html", 2);

    // Text files keep the characters as they are.
    export_history_records({r}, "en", dir / "h.txt", std::nullopt, clock);
    EXPECT_NE(slurp(dir / "h.txt").find(nasty), std::string::npos);
    export_history_records({r}, "en", dir / "h.json", std::nullopt, clock);
    EXPECT_EQ(nlohmann::json::parse(slurp(dir / "h.json"))["entries"][0]["game"], nasty);
}

// ---- PDF through a stand-in browser -------------------------------------------------

class PdfExport : public ::testing::Test {
protected:
    void SetUp() override {
        saved_tmp_ = getenv_or("TMPDIR");
        saved_temp_ = getenv_or("TMP");
        saved_temp2_ = getenv_or("TEMP");
        fake_ = test::test_bin_dir() / "velmora_fake_browser";
#ifdef _WIN32
        fake_ += ".exe";
        set_env("TMP", path_utf8(tmp_.path()));
        set_env("TEMP", path_utf8(tmp_.path()));
#else
        set_env("TMPDIR", path_utf8(tmp_.path()));
#endif
        ASSERT_TRUE(fs::exists(fake_)) << fake_;
        set_env("VELMORA_CHROMIUM", path_utf8(fake_));
        unset_env("EDGE_PATH");
        unset_env("CHROME_PATH");
        set_env("FAKE_BROWSER_LOG", path_utf8(out_ / "args.log"));
        set_env("FAKE_BROWSER_MODE", "ok");
    }
    void TearDown() override {
        unset_env("VELMORA_CHROMIUM");
        unset_env("FAKE_BROWSER_MODE");
#ifdef _WIN32
        set_env("TMP", saved_temp_.value_or(""));
        set_env("TEMP", saved_temp2_.value_or(""));
#else
        if (saved_tmp_)
            set_env("TMPDIR", *saved_tmp_);
        else
            unset_env("TMPDIR");
#endif
    }
    static std::optional<std::string> getenv_or(const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    std::vector<std::vector<std::string>> runs() {
        std::vector<std::vector<std::string>> out(1);
        auto text = platform::read_file(out_ / "args.log").value_or("");
        for (auto& line : common::split_lines(text)) {
            if (line == "---")
                out.emplace_back();
            else
                out.back().push_back(line);
        }
        out.pop_back();
        return out;
    }
    test::TempDir tmp_;  // the system temporary folder during the test
    test::TempDir out_;
    fs::path fake_;
    std::optional<std::string> saved_tmp_, saved_temp_, saved_temp2_;
};

TEST_F(PdfExport, PrintsWithTheFivePrintArgumentsFirstAndCleansUp) {
    auto clock = clock_at(GENERATED_AT);
    auto target = out_ / "console.pdf";
    EXPECT_EQ(export_ai_console(testdata::console_log(), "en", target, std::nullopt, clock), target);
    EXPECT_EQ(slurp(target).rfind("%PDF-1.4", 0), 0u);
    auto all = runs();
    ASSERT_EQ(all.size(), 1u);
    const auto& args = all[0];
    // The five print arguments lead, together and in their order; our own
    // switches may only follow them.
    ASSERT_GE(args.size(), 5u);
    EXPECT_EQ(args[0], "--headless=new");
    EXPECT_EQ(args[1], "--disable-gpu");
    EXPECT_EQ(args[2], "--no-pdf-header-footer");
    const std::string pdf_arg = args[3];
    ASSERT_EQ(pdf_arg.rfind("--print-to-pdf=", 0), 0u);
    fs::path pdf_path = fs::u8path(pdf_arg.substr(15));
    EXPECT_EQ(pdf_path.filename(), "console.pdf");
    EXPECT_EQ(pdf_path.parent_path().filename().string().rfind("velmora-ai-export-", 0), 0u);
    EXPECT_EQ(args[4].rfind("file:///", 0), 0u);
    EXPECT_NE(args[4].find("/console.html"), std::string::npos);
    for (std::size_t i = 5; i < args.size(); ++i) EXPECT_EQ(args[i].rfind("--", 0), 0u) << args[i];
#ifndef _WIN32
    EXPECT_EQ(std::count(args.begin(), args.end(), "--no-sandbox"), ::geteuid() == 0 ? 1 : 0);
#endif
    EXPECT_EQ(count_entries(tmp_.path()), 0u);

    export_system_inventory(testdata::inventory(), "pt", out_ / "inventory.PDF", std::nullopt, clock);
    all = runs();
    ASSERT_EQ(all.size(), 2u);
    ASSERT_GE(all[1].size(), 5u);
    ASSERT_EQ(all[1][3].rfind("--print-to-pdf=", 0), 0u);
    fs::path second = fs::u8path(all[1][3].substr(15));
    EXPECT_EQ(second.filename(), "report.pdf");
    EXPECT_EQ(second.parent_path().filename().string().rfind("velmora-sys-export-", 0), 0u);
    EXPECT_NE(all[1][4].find("/report.html"), std::string::npos);
    EXPECT_TRUE(fs::exists(out_ / "inventory.PDF"));
    EXPECT_EQ(count_entries(tmp_.path()), 0u);
}

TEST_F(PdfExport, OlderSwitchOnTheSecondRun) {
    set_env("FAKE_BROWSER_MODE", "old-only");
    export_ai_console(std::string("hello"), "en", out_ / "c.pdf", std::nullopt, clock_at(GENERATED_AT));
    auto all = runs();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0][0], "--headless=new");
    EXPECT_EQ(all[1][0], "--headless");
    auto first = all[0], second = all[1];
    first.erase(first.begin());
    second.erase(second.begin());
    EXPECT_EQ(first, second);  // the same arguments apart from the switch
    EXPECT_TRUE(fs::exists(out_ / "c.pdf"));
    EXPECT_EQ(count_entries(tmp_.path()), 0u);
}

TEST_F(PdfExport, FailuresCarryTheBrowserOutputAndLeaveNothing) {
    const std::string base =
        "PDF generation failed via browser print-to-pdf. Try HTML export and Print \xE2\x86\x92 Save as PDF.";
    struct Case {
        const char* mode;
        std::string message;
    };
    const Case cases[] = {
        {"fail", base + " (GPU process isn't usable. Goodbye.)"},
        {"tiny", base},
        {"stdout-only", base + " (printed nothing)"},
    };
    for (const auto& c : cases) {
        set_env("FAKE_BROWSER_MODE", c.mode);
        fs::remove(out_ / "args.log");
        try {
            export_ai_console(std::string("x"), "en", out_ / "c.pdf", std::nullopt, clock_at(GENERATED_AT));
            ADD_FAILURE() << c.mode;
        } catch (const ExportError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(runs().size(), 2u) << c.mode;
        EXPECT_FALSE(fs::exists(out_ / "c.pdf"));
        EXPECT_EQ(count_entries(tmp_.path()), 0u);
    }
    // A file that cannot be run writes nothing, so nothing follows the message.
    platform::atomic_write_file(out_ / "not-a-browser.exe", "plain text\n");
    set_env("VELMORA_CHROMIUM", path_utf8(out_ / "not-a-browser.exe"));
    try {
        export_ai_console(std::string("x"), "en", out_ / "c.pdf", std::nullopt, clock_at(GENERATED_AT));
        ADD_FAILURE() << "not-a-browser";
    } catch (const ExportError& e) {
        EXPECT_EQ(std::string(e.what()), base);
    }
    EXPECT_FALSE(fs::exists(out_ / "c.pdf"));
    EXPECT_EQ(count_entries(tmp_.path()), 0u);
}

TEST_F(PdfExport, TimeOutEndsTheExportWithoutASecondRun) {
    int calls = 0;
    double limit = 0;
    auto hung = [&](const std::vector<std::string>&, const platform::ProcessOptions& o) {
        ++calls;
        limit = o.timeout_sec;
        platform::ProcessResult r;
        r.started = true;
        r.timed_out = true;
        r.exit_code = -1;
        return r;
    };
    try {
        export_system_inventory(testdata::inventory(), "en", out_ / "i.pdf", std::nullopt, clock_at(GENERATED_AT),
                                hung);
        ADD_FAILURE();
    } catch (const ExportError& e) {
        EXPECT_NE(std::string(e.what()).find("60 s"), std::string::npos) << e.what();
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(limit, 60.0);
    EXPECT_FALSE(fs::exists(out_ / "i.pdf"));
    EXPECT_EQ(count_entries(tmp_.path()), 0u);
}

TEST_F(PdfExport, MissingFolderFailsBeforeTheBrowserRuns) {
    try {
        export_ai_console(std::string("x"), "en", out_ / "missing" / "c.pdf", std::nullopt, clock_at(GENERATED_AT));
        ADD_FAILURE();
    } catch (const ExportError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Could not write ", 0), 0u) << e.what();
    }
    EXPECT_TRUE(runs().empty());
    EXPECT_EQ(count_entries(tmp_.path()), 0u);
}

TEST_F(PdfExport, BrowserSearchAndNoBrowser) {
    set_env("VELMORA_CHROMIUM", path_utf8(out_ / "no-such-browser"));
    set_env("EDGE_PATH", path_utf8(fake_));
    EXPECT_EQ(detail::_find_chromium(), fake_);  // a missing file is passed over
    unset_env("EDGE_PATH");
    set_env("CHROME_PATH", path_utf8(fake_));
    EXPECT_EQ(detail::_find_chromium(), fake_);
    unset_env("CHROME_PATH");
#ifndef _WIN32
    const std::string saved_path = getenv_or("PATH").value_or("");
    set_env("PATH", path_utf8(out_.path()));
#endif
    EXPECT_FALSE(detail::_find_chromium().has_value());
    try {
        export_system_inventory(testdata::inventory(), "en", out_ / "i.pdf", std::nullopt, clock_at(GENERATED_AT));
        ADD_FAILURE();
    } catch (const ExportError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "PDF export needs Microsoft Edge or Chrome (headless print-to-pdf). Export as HTML and use Print "
                  "\xE2\x86\x92 Save as PDF instead.");
    }
#ifndef _WIN32
    set_env("PATH", saved_path);
#endif
    EXPECT_FALSE(fs::exists(out_ / "i.pdf"));
    EXPECT_EQ(count_entries(tmp_.path()), 0u);
}

TEST(PdfUri, PercentEncodesTheRest) {
#ifdef _WIN32
    EXPECT_EQ(file_uri(fs::u8path("C:\\Temp\\a b\\r\xC3\xA9.html")), "file:///C:/Temp/a%20b/r%C3%A9.html");
#else
    EXPECT_EQ(file_uri(fs::u8path("/tmp/a b/#r\xC3\xA9%.html")), "file:///tmp/a%20b/%23r%C3%A9%25.html");
#endif
}

}  // namespace
}  // namespace velmora::reports
