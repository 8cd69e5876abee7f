#include "i18n/strings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "common/text.hpp"
#include "support/test_support.hpp"
#include "used_keys.hpp"

namespace velmora::i18n {
namespace {

// Placeholders that callers fill; every other text has none.
const std::map<std::string, std::set<std::string>> PLACEHOLDERS = {
    // Recorded sessions, imports, --analyse and baselines.
    {"session_rows_skipped", {"count", "lines"}},
    {"session_tail_dropped", {"bytes"}},
    {"analyse_header", {"game", "kind", "source"}},
    {"analyse_run", {"duration", "fps", "frames"}},
    {"analyse_percentiles", {"median", "ninetieth", "ninety_fifth", "ninety_ninth", "ninety_ninth_nine", "max"}},
    {"analyse_lows", {"one_pct", "one_avg", "tenth_pct", "tenth_avg"}},
    {"analyse_events_line", {"drops", "hitches", "per_hour"}},
    {"analyse_network", {"loss", "ping"}},
    {"analyse_event_drop", {"at", "before", "during", "pct"}},
    {"analyse_event_hitch", {"at", "before", "during", "pct"}},
    {"baseline_below", {"metric", "pct"}},
    {"baseline_above", {"metric", "pct"}},
    {"alert_cpu_hot", {"temp"}},
    {"sensors_export_done", {"path"}},
    {"sensors_export_failed", {"path"}},
    {"alert_gpu_hot", {"temp"}},
    {"fps_drop_detected", {"before", "after", "pct"}},
    {"hitch_detected", {"before", "after", "ratio"}},
    {"metric_session_min", {"value"}},
    {"metric_session_max", {"value"}},
    {"history_page", {"page", "pages"}},
    {"history_count", {"shown", "total"}},
    {"history_export_count", {"n"}},
    {"ping_packet_size", {"n"}},
    {"ping_frequency", {"n"}},
    {"ping_duration", {"n"}},
    {"ping_acceptable", {"n"}},
    {"ping_plan_summary", {"total", "kb"}},
    {"update_available", {"version"}},
    {"update_current", {"version"}},
    {"probe_gl_line", {"lib"}},
    {"lows_tip_line", {"period", "pct_one", "pct_tenth", "avg_one", "avg_tenth"}},
    {"lows_tip_frames", {"n"}},
    {"history_damaged", {"n"}},
    {"tool_ping_no_reply", {"host"}},
    {"system_export_overwrite", {"file"}},
    {"tool_speed_result", {"down", "down_srv", "up", "up_srv", "ping", "loss", "recv", "sent", "sec"}},
    {"tool_ping_result_adv",
     {"host", "ping", "pmin", "pmax", "jitter", "loss", "recv", "sent", "delay", "high", "size", "freq", "kb", "sec"}},
    // Shown literally as notation for the user's base URL; nobody fills it.
    {"tray_tooltip", {"game", "fps", "cpu", "gpu"}},
    {"autostart_failed", {"reason"}},
    {"notify_session_title", {"game"}},
    {"notify_session_body", {"duration", "avg", "low", "drops", "hitches"}},
    {"ai_base_url_hint_claude", {"base"}},
    {"ai_base_url_hint_openai", {"base"}},
    {"ai_base_url_hint_custom", {"base"}},
};

std::set<std::string> names_in(const std::string& text) {
    std::set<std::string> out;
    static const std::regex name(R"(\{([a-z_]+)\})");
    for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) out.insert((*it)[1]);
    return out;
}

std::set<std::string> keys_of(const StringTable& table) {
    std::set<std::string> out;
    for (const auto& [key, text] : table) out.insert(key);
    return out;
}

std::string lines(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += item + "\n";
    return out;
}

TEST(Strings, BothLanguagesHoldTheSameKeys) {
    ASSERT_EQ(STRINGS.size(), 2u);
    const StringTable& pt = STRINGS.at("pt");
    const StringTable& en = STRINGS.at("en");
    EXPECT_FALSE(pt.empty());
    EXPECT_EQ(keys_of(pt), keys_of(en));
    for (const StringTable* table : {&pt, &en})
        for (const auto& [key, text] : *table) {
            EXPECT_FALSE(text.empty()) << key;
            EXPECT_TRUE(common::is_valid_utf8(text)) << key;
        }
}

// A key listed twice in the table keeps its first texts and drops the second
// ones without a word; the table's source says so first.
TEST(Strings, NoKeyIsListedTwiceInTheTable) {
    std::ifstream in(std::filesystem::path(VELMORA_SOURCE_ROOT) / "i18n" / "strings_table.inc");
    ASSERT_TRUE(in.good());
    static const std::regex entry(R"re(^\{"([a-z0-9_]+)",)re");
    std::set<std::string> seen;
    std::string line;
    std::size_t entries = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, entry)) continue;
        ++entries;
        EXPECT_TRUE(seen.insert(m[1]).second) << "listed twice: " << m[1];
    }
    EXPECT_EQ(entries, STRINGS.at("pt").size());
}

TEST(Strings, EveryKeyTheCodeLooksUpExistsInBothLanguages) {
    const std::vector<KeyUse> uses = used_keys(VELMORA_SOURCE_ROOT);
    ASSERT_FALSE(uses.empty());
    const auto missing = missing_keys(uses, STRINGS);
    EXPECT_TRUE(missing.empty()) << lines(missing);
}

void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The scan on a small tree: each way of looking a key up is found, and what
// only looks like one is not.
TEST(Strings, TheScanFindsEveryLookupForm) {
    test::TempDir dir;
    write(dir / "ui/page.cpp",
          "auto a = i18n::t(lang, \"nav_history\");\n"
          "_title->setText(tr_(\"ai_console\"));\n"
          "auto b = t(\"save\") + t(lang, flag ? \"tool_done\" :\n"
          "                                   other ? \"tool_failed\" : \"tool_busy\");\n"
          "auto c = text_of(lang, \"not_available\");\n"
          "std::string SettingsPanel::label() const { return _t(\"theme\"); }\n"
          "QString q = tr(\"language\");\n"
          "// t(\"in_a_comment\")\n"
          "/* tr_(\"in_a_block\") */\n"
          "auto d = R\"css(t(\"in_raw\"))css\";\n"
          "auto e = t(lang, std::string(\"history_period_\") + code);\n"
          "auto f = t(lang, \"history_kind_\" + kind);\n"
          "auto g = t(lang == \"en\" ? key : other);\n"
          "auto h = t(lang, pick(\"nested_literal\"));\n"
          "auto i = count(\"not_a_lookup\");\n"
          "auto j = t(lang, \"Plain text, not a key\");\n"
          "char k = '\"'; auto l = t(\"after_a_quote\");\n"
          "QString Page::_label(const char* key) const { return tr_(key); }\n"
          "auto say = [&](int n, const char* title_key) -> QString { return _label(title_key) + n; };\n"
          "void keep(const char* key) { store(key); }\n"
          "auto m = say(2, \"history_title\") + _label(\"tour_title\") + keep(\"not_forwarded\");\n");
    write(dir / "ui/other.cpp", "auto n = say(2, \"says_nothing_here\");\n");
    write(dir / "ui/notes.txt", "t(\"not_source\")\n");
    std::vector<std::string> found;
    for (const auto& use : used_keys(dir.path()))
        found.push_back(use.key + "@" + use.file + ":" + std::to_string(use.line));
    const std::vector<std::string> want = {
        "nav_history@ui/page.cpp:1",    "ai_console@ui/page.cpp:2",     "save@ui/page.cpp:3",
        "tool_done@ui/page.cpp:3",      "tool_failed@ui/page.cpp:4",    "tool_busy@ui/page.cpp:4",
        "not_available@ui/page.cpp:5",  "theme@ui/page.cpp:6",          "language@ui/page.cpp:7",
        "after_a_quote@ui/page.cpp:17", "history_title@ui/page.cpp:21", "tour_title@ui/page.cpp:21",
    };
    EXPECT_EQ(found, want);
}

// A key the code uses that a language lacks is reported with its place.
TEST(Strings, AKeyMissingFromALanguageIsReported) {
    const std::vector<KeyUse> uses = {{"save", "ui/page.cpp", 3}, {"nav_history", "ui/page.cpp", 9}};
    std::map<std::string, StringTable, std::less<>> tables = STRINGS.tables();
    EXPECT_TRUE(missing_keys(uses, tables).empty());
    tables["en"].erase("nav_history");
    EXPECT_EQ(missing_keys(uses, tables), std::vector<std::string>{"en: nav_history (ui/page.cpp:9)"});
    tables.erase("pt");
    EXPECT_EQ(missing_keys(uses, tables),
              (std::vector<std::string>{"pt: save (ui/page.cpp:3)", "pt: nav_history (ui/page.cpp:9)",
                                        "en: nav_history (ui/page.cpp:9)"}));
    // The real catalogue against a use it lacks.
    EXPECT_EQ(missing_keys({{"no_such_key_anywhere", "x.cpp", 1}}, STRINGS),
              (std::vector<std::string>{"pt: no_such_key_anywhere (x.cpp:1)", "en: no_such_key_anywhere (x.cpp:1)"}));
}

TEST(Strings, PlaceholdersAreOnlyThoseCallersFill) {
    for (const auto& key : keys_of(STRINGS.at("pt"))) {
        auto it = PLACEHOLDERS.find(key);
        const std::set<std::string> expected = it == PLACEHOLDERS.end() ? std::set<std::string>{} : it->second;
        for (const char* lang : {"pt", "en"}) {
            const std::string text = t(lang, key);
            EXPECT_EQ(names_in(text), expected) << lang << " " << key;
            // No brace outside a placeholder.
            std::string rest = std::regex_replace(text, std::regex(R"(\{[a-z_]+\})"), "");
            EXPECT_EQ(rest.find_first_of("{}"), std::string::npos) << lang << " " << key;
        }
    }
}

TEST(Strings, LookupFallbacks) {
    struct Case {
        std::optional<std::string> lang;
        std::string key;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"en", "nav_history", "History"},
        {"pt", "nav_history", "Histórico"},
        {"fr", "nav_history", "Histórico"},
        {"", "nav_history", "Histórico"},
        {std::nullopt, "nav_history", "Histórico"},
        {"EN", "save", "Salvar"},
        {"en", "save", "Save"},
        {"en", "no_such_key", "no_such_key"},
        {"pt", "no_such_key", "no_such_key"},
        {"xx", "", ""},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> lang;
        if (c.lang) lang = *c.lang;
        EXPECT_EQ(t(lang, c.key), c.expected) << c.lang.value_or("<absent>") << " " << c.key;
    }
}

TEST(Strings, PeriodLabelsDifferInEachLanguage) {
    for (const char* lang : {"pt", "en"}) {
        std::set<std::string> labels;
        for (const char* code : {"today", "7d", "30d", "all"})
            labels.insert(t(lang, std::string("history_period_") + code));
        EXPECT_EQ(labels.size(), 4u) << lang;
    }
    EXPECT_EQ(t("pt", "history_period_7d"), "Últimos 7 dias");
    EXPECT_EQ(t("en", "history_period_all"), "All");
}

TEST(Strings, TypographicCharactersAndAddresses) {
    for (const char* lang : {"pt", "en"}) {
        SCOPED_TRACE(lang);
        for (const char* key : {"ai_key_validating", "update_checking", "system_loading", "update_downloading"})
            EXPECT_TRUE(common::ends_with(t(lang, key), "\xE2\x80\xA6")) << key;  // one ellipsis character
        for (const char* key : {"ai_thinking", "tool_running", "fps_drop_detected", "hitch_detected"})
            EXPECT_TRUE(common::ends_with(t(lang, key), "...")) << key;
        EXPECT_NE(t(lang, "fps_drop_detected").find("(\xE2\x88\x92{pct}%)"), std::string::npos);  // U+2212
        EXPECT_NE(t(lang, "hitch_detected").find("(\xC3\x97{ratio})"), std::string::npos);        // U+00D7
        EXPECT_EQ(t(lang, "not_available"), "\xE2\x80\x94");
        EXPECT_EQ(t(lang, "celsius"),
                  "\xC2\xB0"
                  "C");
        EXPECT_EQ(t(lang, "ai_key_check_mark"), "\xE2\x9C\x93");
        const std::string url = t(lang, "ai_gemini_url");
        EXPECT_EQ(url.rfind("https://", 0), 0u);
        EXPECT_TRUE(common::ends_with(t(lang, "ai_using_free_online"), url));
        EXPECT_TRUE(common::ends_with(t(lang, "rtss_missing_console"), t(lang, "rtss_download_url")));
        EXPECT_NE(t(lang, "ai_base_url_hint_openai").find("http://127.0.0.1:11434/v1 (Ollama)"), std::string::npos);
        EXPECT_EQ(common::split_lines(t(lang, "tool_speed_result")).size(), 5u);
        EXPECT_EQ(common::split_lines(t(lang, "tool_ping_result_adv")).size(), 7u);
    }
    EXPECT_EQ(t("en", "tool_speed_result"),
              "Download: {down} Mbps{down_srv}\nUpload: {up} Mbps{up_srv}\nPing: {ping} ms\n"
              "Packet loss: {loss}% ({recv}/{sent})\nDuration: {sec}s");
    EXPECT_EQ(common::replace_all(t("pt", "tool_speed_result"), "Duração:", "Duration:"), t("en", "tool_speed_result"));
    EXPECT_EQ(t("pt", "ai_base_url_hint_claude"),
              "Claude: padrão https://api.anthropic.com — o app chama {base}/v1/messages. Altere só se usar um proxy "
              "compatível.");
}

TEST(Strings, SubstitutionFillsOnlyThePlaceholder) {
    EXPECT_EQ(common::substitute(t("en", "alert_cpu_hot"), {{"temp", "96"}}), "CPU temperature elevated (96°C)");
    EXPECT_EQ(common::substitute(t("pt", "history_page"), {{"page", "1"}, {"pages", "3"}}), "Página 1 de 3");
}

}  // namespace
}  // namespace velmora::i18n
