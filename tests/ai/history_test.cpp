#include "ai/history.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.hpp"
#include "support/test_support.hpp"

namespace velmora::ai {
namespace {
namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

const std::string DASH = "\xE2\x80\x94";

std::string record_json(int i) {
    return R"({"id": "r)" + std::to_string(i) + R"(", "timestamp": )" + std::to_string(1000 + i) +
           R"(, "game": "g", "kind": "chat", "source": "s", "text": "t", "fps_before": null, "fps_after": null, "drop_pct": null})";
}

std::string array_of(int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + record_json(i);
    return s + "]";
}

TEST(AnalysisRecord, CreateTrimsAndFillsDefaults) {
    common::ManualClock clock(1'700'000'123.5);
    auto r = AnalysisRecord::create("   ", "fps_drop", "Google Gemini", "\n\n  body\nTIP: x  \n\n",
                                    EventFigures::of_fps_drop(120.0, std::nullopt, 35.0), clock);
    EXPECT_TRUE(std::regex_match(r.id, std::regex("[0-9a-f]{12}"))) << r.id;
    EXPECT_EQ(r.timestamp, 1'700'000'123.5);
    EXPECT_EQ(r.game, DASH);
    EXPECT_EQ(r.kind, "fps_drop");
    EXPECT_EQ(r.source, "Google Gemini");
    EXPECT_EQ(r.text, "body\nTIP: x");
    EXPECT_EQ(r.figures.fps_before, 120.0);
    EXPECT_FALSE(r.figures.fps_after.has_value());
    EXPECT_EQ(r.figures.drop_pct, 35.0);
    EXPECT_EQ(AnalysisRecord::create(" Cyberpunk2077.exe ", "chat", "", "q", {}, clock).game, "Cyberpunk2077.exe");
    EXPECT_NE(new_record_id(), new_record_id());
}

TEST(AnalysisHistory, FileFormatIsExact) {
    AnalysisRecord r{"0123456789ab",
                     1700000000.25,
                     "Jogo ção",
                     "hitch",
                     "Local analysis",
                     "a \"q\"\nb",
                     EventFigures::of_hitch(16.5, 60.0, 2.7)};
    AnalysisRecord plain{"ba9876543210", 1700000000.0, DASH, "chat", "", "", {}};
    const std::string expected = platform::to_native_newlines(
        "[\n"
        "  {\n"
        "    \"id\": \"0123456789ab\",\n"
        "    \"timestamp\": 1700000000.25,\n"
        "    \"game\": \"Jogo ção\",\n"
        "    \"kind\": \"hitch\",\n"
        "    \"source\": \"Local analysis\",\n"
        "    \"text\": \"a \\\"q\\\"\\nb\",\n"
        "    \"fps_before\": 16.5,\n"
        "    \"fps_after\": 60.0,\n"
        "    \"drop_pct\": 270.0\n"
        "  },\n"
        "  {\n"
        "    \"id\": \"ba9876543210\",\n"
        "    \"timestamp\": 1700000000.0,\n"
        "    \"game\": \"" +
        DASH +
        "\",\n"
        "    \"kind\": \"chat\",\n"
        "    \"source\": \"\",\n"
        "    \"text\": \"\",\n"
        "    \"fps_before\": null,\n"
        "    \"fps_after\": null,\n"
        "    \"drop_pct\": null\n"
        "  }\n"
        "]");
    EXPECT_EQ(AnalysisHistory::render({r, plain}), expected);
    EXPECT_EQ(AnalysisHistory::render({}), "[]");
}

TEST(AnalysisHistory, RenderEscapesWhatJsonNeeds) {
    std::string every;
    for (int ch = 1; ch < 128; ++ch) every += static_cast<char>(ch);
    every += "ção—🎮";
    AnalysisRecord r{
        "id", 1.5e-7, every, "k", "bad \xC3\x28 utf8", "", EventFigures::of_fps_drop(1e16, -0.5, std::nullopt)};
    auto parsed = nlohmann::json::parse(AnalysisHistory::render({r}));
    EXPECT_EQ(parsed[0]["game"].get<std::string>(), every);
    EXPECT_EQ(parsed[0]["source"].get<std::string>(), "bad \xEF\xBF\xBD( utf8");
    EXPECT_EQ(parsed[0]["timestamp"].get<double>(), 1.5e-7);
    EXPECT_EQ(parsed[0]["fps_before"].get<double>(), 1e16);
    EXPECT_EQ(parsed[0]["fps_after"].get<double>(), -0.5);
    EXPECT_TRUE(parsed[0]["drop_pct"].is_null());
}

TEST(AnalysisHistory, AddKeepsNewestFirstAndDropsBeyondMax) {
    TempDir dir;
    const fs::path file = dir / "analysis_history.json";
    common::ManualClock clock;
    AnalysisHistory h(file, 200, clock);
    EXPECT_TRUE(h.items().empty());
    for (int i = 0; i < 201; ++i) {
        h.add(AnalysisRecord::create("g", "chat", "s", "text " + std::to_string(i), {}, clock));
        clock.advance(1);
    }
    auto items = h.items();
    ASSERT_EQ(items.size(), 200u);
    EXPECT_EQ(items.front().text, "text 200");
    EXPECT_EQ(items.back().text, "text 1");  // "text 0" dropped

    AnalysisHistory reloaded(file, 200, clock);
    EXPECT_EQ(reloaded.items(), items);
    EXPECT_FALSE(fs::exists(dir / "analysis_history.json.bad"));
}

TEST(AnalysisHistory, LoadKeepsOnlyMaxItemsInFileOrder) {
    TempDir dir;
    write_file(dir / "h.json", array_of(250));
    AnalysisHistory h(dir / "h.json");
    auto items = h.items();
    ASSERT_EQ(items.size(), 200u);
    EXPECT_EQ(items.front().id, "r0");
    EXPECT_EQ(items.back().id, "r199");
}

TEST(AnalysisHistory, LoadKeepsAtMostMaxItems) {
    TempDir dir;
    write_file(dir / "h.json", array_of(3));
    struct Case {
        std::size_t max_items;
        std::size_t expected;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{5, 3}}) {
        AnalysisHistory h(dir / "h.json", c.max_items);
        EXPECT_EQ(h.items().size(), c.expected) << "max_items " << c.max_items;
    }
}

TEST(AnalysisHistory, LoadFillsMissingValues) {
    TempDir dir;
    common::ManualClock clock(1'800'000'000.0);
    write_file(dir / "h.json", R"([
        {"id": "a", "timestamp": 0, "game": "G", "kind": "hitch", "text": "x", "fps_before": 16.5, "fps_after": 50, "drop_pct": 303.0},
        {"id": "", "text": "no id, no time, no kind, no game"},
        {"id": "c", "timestamp": " 1700000000.5 "},
        {"id": 42, "timestamp": "", "game": null, "source": 7},
        17, "text", null, [1, 2]
    ])");
    AnalysisHistory h(dir / "h.json", 200, clock);
    auto items = h.items();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].timestamp, 1'800'000'000.0);
    // A hitch keeps its frame times and ratio in fields of their own; the file
    // holds them in the drop's keys, the ratio x 100.
    EXPECT_EQ(items[0].figures, EventFigures::of_hitch(16.5, 50.0, 3.03));
    EXPECT_EQ(items[0].source, "");
    EXPECT_TRUE(std::regex_match(items[1].id, std::regex("[0-9a-f]{12}")));
    EXPECT_EQ(items[1].timestamp, 1'800'000'000.0);
    EXPECT_EQ(items[1].kind, "manual");
    EXPECT_EQ(items[1].game, DASH);
    EXPECT_EQ(items[2].timestamp, 1700000000.5);
    EXPECT_EQ(items[3].id, "42");
    EXPECT_EQ(items[3].game, DASH);
    EXPECT_EQ(items[3].source, "7");
    EXPECT_EQ(items[3].figures, EventFigures{});
    // A file that loaded completely is replaced without a copy aside.
    h.clear();
    EXPECT_FALSE(fs::exists(dir / "h.json.bad"));
}

TEST(AnalysisHistory, UnconvertibleRecordIsSkippedAndFileKeptAside) {
    TempDir dir;
    const std::string original = R"([{"id": "good1", "timestamp": 5},
        {"id": "bad", "timestamp": "yesterday"},
        {"id": "bad2", "timestamp": 6, "fps_before": "many"},
        {"id": "good2", "timestamp": 7}])";
    write_file(dir / "h.json", original);
    AnalysisHistory h(dir / "h.json");
    auto items = h.items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].id, "good1");
    EXPECT_EQ(items[1].id, "bad2");  // a figure that is no number is absent; the record stays
    EXPECT_EQ(items[1].figures.fps_before, std::nullopt);
    EXPECT_EQ(items[2].id, "good2");
    EXPECT_FALSE(fs::exists(dir / "h.json.bad")) << "nothing is written by a load";
    h.add(AnalysisRecord::create("g", "chat", "s", "new"));
    EXPECT_EQ(test::read_text(dir / "h.json.bad"), original);
    EXPECT_EQ(AnalysisHistory(dir / "h.json").items().size(), 4u);
}

// Files written by hand or by other tools: numbers as text, a boolean time.
TEST(AnalysisHistory, RecordsWithOddlyTypedValuesAreKept) {
    TempDir dir;
    write_file(dir / "h.json", R"([
        {"id": "a", "timestamp": 5, "kind": "fps_drop", "fps_before": "120.5", "fps_after": " 60 ", "drop_pct": "50"},
        {"id": "b", "timestamp": true, "kind": "hitch", "fps_before": 16.6, "fps_after": "many", "drop_pct": "+270"},
        {"id": "c", "timestamp": false, "fps_before": true, "fps_after": [1], "drop_pct": {"v": 1}},
        {"id": "d", "timestamp": "7", "fps_before": "", "fps_after": "1e400", "drop_pct": "nan"}])");
    const common::ManualClock clock(1'800'000'000.0);
    AnalysisHistory h(dir / "h.json", 200, clock);
    const auto items = h.items();
    ASSERT_EQ(items.size(), 4u);
    struct Expected {
        double timestamp;
        EventFigures figures;
    };
    const Expected expected[] = {
        {5.0, EventFigures::of_fps_drop(120.5, 60.0, 50.0)},
        {1.0, EventFigures::of_hitch(16.6, std::nullopt, 2.7)},
        {1'800'000'000.0, {}},
        {7.0, {}},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(items[i].id);
        EXPECT_EQ(items[i].timestamp, expected[i].timestamp);
        EXPECT_EQ(items[i].figures, expected[i].figures);
    }
}

// Each event kind comes back from the file with its figures in its own fields.
TEST(AnalysisHistory, EventFiguresSurviveTheFile) {
    TempDir dir;
    const fs::path file = dir / "analysis_history.json";
    const auto drop = EventFigures::of_fps_drop(144.0, 61.0, 57.5);
    const auto hitch = EventFigures::of_hitch(8.25, 60.0, 7.25);
    {
        AnalysisHistory h(file);
        h.add(AnalysisRecord::create("g", "fps_drop", "s", "drop", drop));
        h.add(AnalysisRecord::create("g", "hitch", "s", "hitch", hitch));
    }
    const auto items = AnalysisHistory(file).items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].figures, hitch);
    EXPECT_EQ(items[1].figures, drop);
    const auto stored = nlohmann::json::parse(test::read_text(file));
    EXPECT_EQ(stored[0]["fps_before"].get<double>(), 8.25);
    EXPECT_EQ(stored[0]["fps_after"].get<double>(), 60.0);
    EXPECT_EQ(stored[0]["drop_pct"].get<double>(), 725.0);
}

// A numeric text is read the same whatever decimal separator the process
// locale uses (a GUI toolkit may switch LC_NUMERIC to the user's locale).
TEST(AnalysisHistory, TimestampTextIgnoresTheProcessLocale) {
    TempDir dir;
    std::string locale_name;
#ifdef _WIN32
    for (const char* name : {"Portuguese_Brazil.1252", "pt-BR", "German_Germany.1252", "de-DE"})
        if (std::setlocale(LC_NUMERIC, name)) {
            locale_name = name;
            break;
        }
#else
    // No comma locale is installed here: compile one into the test's own folder.
    const fs::path defs = dir / "locales";
    fs::create_directories(defs);
    const std::string cmd = "localedef -i pt_BR -f UTF-8 '" + (defs / "pt_BR.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0 && ::setenv("LOCPATH", defs.c_str(), 1) == 0 &&
        std::setlocale(LC_NUMERIC, "pt_BR.UTF-8"))
        locale_name = "pt_BR.UTF-8";
#endif
    if (locale_name.empty() || std::localeconv()->decimal_point[0] != ',') {
        std::setlocale(LC_NUMERIC, "C");
        GTEST_SKIP() << "no locale with a decimal comma available";
    }
    write_file(dir / "h.json", R"([{"id": "a", "timestamp": "1700000000.5"}, {"id": "b", "timestamp": " 2.25e3 "},
        {"id": "c", "timestamp": "1700000000,5"}])");
    AnalysisHistory h(dir / "h.json");
    std::setlocale(LC_NUMERIC, "C");
    auto items = h.items();
    ASSERT_EQ(items.size(), 2u) << locale_name;
    EXPECT_EQ(items[0].timestamp, 1700000000.5);
    EXPECT_EQ(items[1].timestamp, 2250.0);
}

std::string random_bytes(std::size_t n) {
    std::mt19937 rng(7);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

TEST(AnalysisHistory, BadFilesGiveEmptyHistoryAndAreKeptAside) {
    struct Case {
        std::string name;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"top-level object", R"({"id": "x"})"},
        {"empty file", ""},
        {"truncated", array_of(3).substr(0, 120)},
        {"random bytes", random_bytes(4096)},
        {"deep nesting", std::string(100000, '[') + std::string(100000, ']')},
        {"deep objects",
         [] {
             std::string s = "[";
             for (int i = 0; i < 50000; ++i) s += "{\"a\":";
             s += "1";
             for (int i = 0; i < 50000; ++i) s += "}";
             return s + "]";
         }()},
        {"invalid utf-8", "[{\"id\": \"a\", \"text\": \"\xC3\x28\xFF\"}]"},
        {"50 MB", "[" + std::string(50u << 20, ' ') + "]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / "analysis_history.json";
        write_file(file, c.content);
        write_file(dir / "analysis_history.json.bad", "an older copy");
        AnalysisHistory h(file);
        EXPECT_TRUE(h.items().empty());
        h.add(AnalysisRecord::create("g", "manual", "Local analysis", "after"));
        EXPECT_EQ(h.items().size(), 1u);
        EXPECT_TRUE(test::read_text(dir / "analysis_history.json.bad") == c.content)
            << "copy aside replaces the older one";
        EXPECT_EQ(AnalysisHistory(file).items().size(), 1u);
    }
}

TEST(AnalysisHistory, ByteOrderMarkIsAccepted) {
    TempDir dir;
    write_file(dir / "h.json", "\xEF\xBB\xBF" + array_of(2));
    EXPECT_EQ(AnalysisHistory(dir / "h.json").items().size(), 2u);
}

TEST(AnalysisHistory, ItemsIsACopy) {
    TempDir dir;
    AnalysisHistory h(dir / "h.json");
    h.add(AnalysisRecord::create("g", "chat", "s", "one"));
    // Taken exactly as items() hands it out: were that a view of the store,
    // these changes would reach it.
    decltype(auto) items = h.items();
    items[0].text = "changed";
    items.push_back(items[0]);
    const auto kept = h.items();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].text, "one");
    // The store also goes on without touching a list handed out before.
    h.clear();
    EXPECT_EQ(items.size(), 2u);
}

TEST(AnalysisHistory, WriteFailureIsSilent) {
    TempDir dir;
    write_file(dir / "not_a_folder", "x");
    AnalysisHistory h(dir / "not_a_folder" / "analysis_history.json");
    EXPECT_NO_THROW(h.add(AnalysisRecord::create("g", "chat", "s", "kept in memory")));
    EXPECT_EQ(h.items().size(), 1u);
    EXPECT_FALSE(h.save());
    EXPECT_NO_THROW(h.clear());
    EXPECT_TRUE(h.items().empty());
}

TEST(AnalysisHistory, PathIsBesideTheConfigFile) {
    EXPECT_EQ(history_path(fs::path("dir") / "config.json"), fs::path("dir") / "analysis_history.json");
}

TEST(AnalysisHistory, ATornFileKeepsEveryCompleteRecord) {
    std::vector<AnalysisRecord> records;
    for (int i = 0; i < 3; ++i)
        records.push_back(AnalysisRecord::create("g", "chat", "s", "text {\"" + std::to_string(i)));
    const std::string whole = AnalysisHistory::render(records);
    struct Cut {
        const char* name;
        std::size_t at;
        std::size_t kept;
    };
    const Cut cuts[] = {
        {"inside the last record's text", whole.find("text {\\\"2") + 7, 2},
        {"after the last record, no bracket", whole.rfind('}') + 1, 3},
        {"inside the first record", whole.find("\"kind\""), 0},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        test::write_file(dir / "analysis_history.json", whole.substr(0, c.at));
        AnalysisHistory h(dir / "analysis_history.json");
        ASSERT_EQ(h.items().size(), c.kept);
        for (std::size_t i = 0; i < c.kept; ++i) EXPECT_EQ(h.items()[i], records[i]);
        EXPECT_TRUE(h.load_note().damaged);
        EXPECT_EQ(h.load_note().recovered, c.kept);
        // The torn file is kept aside before the next write replaces it.
        h.add(AnalysisRecord::create("g", "chat", "s", "new"));
        EXPECT_TRUE(fs::exists(dir / "analysis_history.json.bad"));
    }
    TempDir dir;
    test::write_file(dir / "analysis_history.json", whole);
    EXPECT_FALSE(AnalysisHistory(dir / "analysis_history.json").load_note().damaged);
}

}  // namespace
}  // namespace velmora::ai
