#include "config/settings.hpp"

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "support/test_support.hpp"

namespace velmora::config {
namespace {

Settings plain_defaults() { return default_settings(EnvLookup()); }

TEST(Settings, DefaultsAreTheTablesValues) {
    const Settings s = plain_defaults();
    EXPECT_EQ(s.ai.provider, ai::ProviderId::GEMINI);
    EXPECT_EQ(s.ai.model, "gemini-3.6-flash");
    EXPECT_EQ(s.language, Language::PT);
    EXPECT_EQ(s.theme, Theme::DARK);
    EXPECT_EQ(s.polling_ms, 500);
    EXPECT_EQ(s.alert_limit(AlertKind::CPU_HOT), 95.0);
    EXPECT_EQ(s.alert_limit(AlertKind::GPU_HOT), 95.0);
    EXPECT_EQ(s.alert_limit(AlertKind::FRAMETIME), 33.0);
    EXPECT_EQ(s.hitch_mutex_sec, 5.0);
    EXPECT_TRUE(s.update_check_on_startup);
    // The map of the defaults is the file a first start writes, keys in the table's order.
    const std::string text = to_config(s).dump();
    EXPECT_EQ(text.find(R"("ai_provider":"gemini","ai_model":"gemini-3.6-flash")"), 1u);
    EXPECT_NE(text.find(R"("polling_ms":500,"ai_interval_sec":30,"cpu_temp_warning":85,)"), std::string::npos);
    EXPECT_NE(text.find(R"("frametime_warning_ms":33.0,)"), std::string::npos);
    EXPECT_NE(text.find(R"("hitch_mutex_sec":5.0,)"), std::string::npos);
    EXPECT_EQ(to_config(s), default_config(EnvLookup()));

    auto env = [](std::string_view name) -> std::optional<std::string> {
        return name == "GEMINI_API_KEY" ? std::optional<std::string>("k-123") : std::nullopt;
    };
    EXPECT_EQ(default_settings(env).ai.api_key, "k-123");
    EXPECT_EQ(default_settings(env).ai.gemini_api_key, "k-123");
}

TEST(Settings, WordsBecomeEnumsAndOtherWordsTheDefault) {
    struct Row {
        const char* theme;
        Theme expected_theme;
        const char* language;
        Language expected_language;
        const char* provider;
        ai::ProviderId expected_provider;
    };
    const Row rows[] = {
        {"light", Theme::LIGHT, "en", Language::EN, "claude", ai::ProviderId::CLAUDE},
        {"system", Theme::SYSTEM, "pt", Language::PT, "custom", ai::ProviderId::CUSTOM},
        {"blue", Theme::DARK, "EN", Language::PT, "no-such-ai", ai::ProviderId::GEMINI},
    };
    for (const Row& r : rows) {
        const Settings s =
            settings_from(Config{{"theme", r.theme}, {"language", r.language}, {"ai_provider", r.provider}});
        EXPECT_EQ(s.theme, r.expected_theme) << r.theme;
        EXPECT_EQ(s.language, r.expected_language) << r.language;
        EXPECT_EQ(s.ai.provider, r.expected_provider) << r.provider;
        // A word the settings did not change is written back as it was read.
        const Config back = to_config(s);
        EXPECT_EQ(back["theme"], r.theme);
        EXPECT_EQ(back["ai_provider"], r.provider);
    }
}

TEST(Settings, UnknownKeysAndNumberFormsAreWrittenBack) {
    const Config file = Config::parse(R"({"polling_ms": 250, "cpu_temp_warning": 85.0, "hitch_abs_ms": 60,
        "from_a_newer_version": {"nested": [1, 2]}, "language": "en"})");
    Settings s = settings_from(file, plain_defaults());
    EXPECT_EQ(s.polling_ms, 250);
    EXPECT_EQ(s.cpu_temp_warning, 85.0);
    EXPECT_EQ(s.hitch_abs_ms, 60.0);
    Config back = to_config(s);
    EXPECT_EQ(back["from_a_newer_version"], file["from_a_newer_version"]);
    EXPECT_EQ(back["cpu_temp_warning"].dump(), "85.0");
    EXPECT_EQ(back["hitch_abs_ms"].dump(), "60");
    EXPECT_EQ(back.begin().key(), "polling_ms");  // the file's own order first

    s.language = Language::PT;
    s.cpu_temp_warning = 80.0;
    s.frametime_warning_ms = 40.0;
    back = to_config(s);
    EXPECT_EQ(back["language"], "pt");
    EXPECT_EQ(back["cpu_temp_warning"].dump(), "80");
    EXPECT_EQ(back["frametime_warning_ms"].dump(), "40.0");
    EXPECT_EQ(back["from_a_newer_version"], file["from_a_newer_version"]);
}

TEST(Settings, AWrongTypeGivesTheDefaultAndIsLoggedOnceByName) {
    test::TempDir dir;
    common::LogOptions options;
    options.file = dir.path() / "velmora.log";
    options.level = common::LogLevel::WARN;
    ASSERT_FALSE(common::init_log(options).has_value());
    const Config odd{{"hitch_cooldown_sec", "soon"}, {"presentmon_enabled", 1}, {"ai_model", 7}};
    for (int i = 0; i < 3; ++i) {
        const Settings s = settings_from(odd, plain_defaults());
        EXPECT_EQ(s.hitch_cooldown_sec, 45.0);
        EXPECT_FALSE(s.presentmon_enabled);
        EXPECT_EQ(s.ai.model, "gemini-3.6-flash");
    }
    common::shutdown_log();
    const std::string log = test::read_text(dir.path() / "velmora.log");
    for (const char* key : {"hitch_cooldown_sec", "presentmon_enabled", "ai_model"}) {
        const auto first = log.find(key);
        ASSERT_NE(first, std::string::npos) << key;
        EXPECT_EQ(log.find(key, first + 1), std::string::npos) << key << " logged twice";
    }
}

TEST(Settings, DesktopSessionGraphAndPingKeysAreTyped) {
    struct Switch {
        const char* key;
        bool Settings::*field;
        bool by_default;
    };
    const Switch switches[] = {
        {"close_to_tray", &Settings::close_to_tray, false},
        {"start_minimized", &Settings::start_minimized, false},
        {"start_with_session", &Settings::start_with_session, false},
        {"notify_session_summary", &Settings::notify_session_summary, true},
        {"notify_alerts_hidden", &Settings::notify_alerts_hidden, false},
        {"notify_diagnosis_hidden", &Settings::notify_diagnosis_hidden, false},
        {"session_recording", &Settings::session_recording, true},
        {"live_graph_collapsed", &Settings::live_graph_collapsed, false},
        {"live_graph_fps", &Settings::live_graph_fps, false},
        {"live_graph_fixed_scale", &Settings::live_graph_fixed_scale, false},
        {"overlay_visible", &Settings::overlay_visible, true},
        {"onboarding_seen", &Settings::onboarding_seen, false},
    };
    const Settings d = plain_defaults();
    EXPECT_EQ(d.session_storage_mb, 500);
    EXPECT_EQ(d.live_graph_window_s, 10);
    EXPECT_TRUE(d.ping_custom_hosts.empty());

    Config file = Config::parse(R"({"session_storage_mb": 2048, "live_graph_window_s": 60,
        "ping_custom_hosts": ["1.1.1.1", 7, "game.example"]})");
    for (const Switch& w : switches) {
        EXPECT_EQ(d.*w.field, w.by_default) << w.key;
        file[w.key] = !w.by_default;
    }
    const Settings s = settings_from(file, plain_defaults());
    for (const Switch& w : switches) EXPECT_EQ(s.*w.field, !w.by_default) << w.key;
    EXPECT_EQ(s.session_storage_mb, 2048);
    EXPECT_EQ(s.live_graph_window_s, 60);
    // A member of another type in the host list is skipped, and the list as read is written back.
    EXPECT_EQ(s.ping_custom_hosts, (std::vector<std::string>{"1.1.1.1", "game.example"}));
    EXPECT_EQ(to_config(s)["ping_custom_hosts"], file["ping_custom_hosts"]);

    Settings edited = s;
    edited.ping_custom_hosts.push_back("10.0.0.1");
    edited.session_storage_mb = 750;
    const Config back = to_config(edited);
    EXPECT_EQ(back["ping_custom_hosts"], (Config{"1.1.1.1", "game.example", "10.0.0.1"}));
    EXPECT_EQ(back["session_storage_mb"].dump(), "750");
    EXPECT_EQ(back["live_graph_window_s"].dump(), "60");
}

TEST(Settings, NewKeysOfTheWrongTypeTakeTheirDefaults) {
    struct Row {
        const char* key;
        Config value;
    };
    const Row rows[] = {
        {"ping_custom_hosts", "1.1.1.1"},    {"session_recording", "no"},         {"session_storage_mb", "500"},
        {"session_storage_mb", 1e12},        {"live_graph_window_s", true},       {"close_to_tray", 1},
        {"notify_session_summary", nullptr}, {"live_graph_fps", Config::array()},
    };
    const Settings d = plain_defaults();
    for (const Row& r : rows) {
        const Settings s = settings_from(Config{{r.key, r.value}}, d);
        EXPECT_EQ(to_config(s)[r.key], to_config(d)[r.key]) << r.key << " = " << r.value.dump();
    }
}

TEST(Settings, OverlayGamesAreTypedAndKeepTheirOwnMembers) {
    const Config file = Config::parse(R"({"overlay_games": {
        "game.exe": {"overlay": true, "corner": "bottom-right", "fps_limit": 141, "hud_scale": 1.5},
        "other": {"overlay": "yes", "corner": 3, "fps_limit": "60"},
        "broken": 3,
        "vkcube": {"overlay": false, "fps_limit": 59.94}}})");
    const Settings s = settings_from(file, plain_defaults());
    ASSERT_EQ(s.overlay_games.size(), 3u);  // a member that is no entry is skipped
    const OverlayGame& game = s.overlay_games[0];
    EXPECT_EQ(game.process_name, "game.exe");
    EXPECT_TRUE(game.overlay);
    EXPECT_EQ(game.corner, "bottom-right");
    EXPECT_EQ(game.fps_limit, std::optional<double>(141.0));
    const OverlayGame& other = s.overlay_games[1];
    EXPECT_EQ(other.process_name, "other");
    EXPECT_FALSE(other.overlay);
    EXPECT_EQ(other.corner, "");
    EXPECT_EQ(other.fps_limit, std::nullopt);
    EXPECT_EQ(s.overlay_games[2].process_name, "vkcube");
    // Untouched, the table is written back as it was read.
    EXPECT_EQ(to_config(s)["overlay_games"], file["overlay_games"]);

    Settings edited = s;
    edited.overlay_games[0].overlay = false;
    edited.overlay_games[0].corner.clear();
    edited.overlay_games[2].fps_limit = 60.0;
    OverlayGame added;
    added.process_name = "eldenring.exe";
    added.overlay = true;
    added.fps_limit = 0.0;
    edited.overlay_games.push_back(added);
    const Config back = to_config(edited)["overlay_games"];
    EXPECT_EQ(back["game.exe"], (Config{{"overlay", false}, {"fps_limit", 141}, {"hud_scale", 1.5}}));
    EXPECT_EQ(back["vkcube"].dump(), R"({"overlay":false,"fps_limit":60})");
    EXPECT_EQ(back["eldenring.exe"].dump(), R"({"overlay":true,"fps_limit":0})");
    EXPECT_FALSE(back.contains("broken"));
    EXPECT_EQ(back["other"].dump(), R"({"overlay":false})");  // members of the wrong type take their defaults
}

TEST(Settings, SaveAndLoadGoThroughTheFile) {
    test::TempDir dir;
    ConfigLocations where;
    where.user_dir = dir.path() / "user";
    where.install_dir = dir.path() / "install";
    where.env = [](std::string_view) { return std::optional<std::string>(); };
    Settings s = load_settings(where);
    s.theme = Theme::LIGHT;
    s.ai.api_key = "";
    s.document["kept_for_later"] = "yes";
    save_settings(s, where);
    const Settings again = load_settings(where);
    EXPECT_EQ(again.theme, Theme::LIGHT);
    EXPECT_EQ(again.document["kept_for_later"], "yes");
    EXPECT_EQ(again.polling_ms, 500);
}

}  // namespace
}  // namespace velmora::config
