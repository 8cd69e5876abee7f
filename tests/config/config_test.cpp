#include "config/config.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>

#include "platform/atomic_file.hpp"
#include "common/text.hpp"
#include "platform/secrets.hpp"
#include "support/test_support.hpp"

namespace velmora::config {
namespace {
namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// Never a real key; it must not appear in any file these tests leave behind.
const std::string CANARY = "CANARY-sk-velmora-7f3a9c2e41d8";

// How this run keeps keys at rest: ctest sets VELMORA_SECRET_SERVICE on Linux.
enum class Mode { DPAPI, KEYRING, NO_SERVICE };
Mode mode() {
#ifdef _WIN32
    return Mode::DPAPI;
#else
    const char* v = std::getenv("VELMORA_SECRET_SERVICE");
    return v && std::string(v) == "present" ? Mode::KEYRING : Mode::NO_SERVICE;
#endif
}

struct Sandbox {
    TempDir root;
    std::map<std::string, std::string> env_values;
    ConfigLocations where;
    Sandbox() {
        where.user_dir = root / "user" / "velmora";
        where.install_dir = root / "install";
        fs::create_directories(where.install_dir);
        where.env = [this](std::string_view name) -> std::optional<std::string> {
            auto it = env_values.find(std::string(name));
            if (it == env_values.end() || it->second.empty()) return std::nullopt;
            return it->second;
        };
    }
    fs::path file() const { return where.config_file(); }
    std::string text() const { return test::read_text(file()); }
    Config on_disk() const { return Config::parse(text()); }
};

// Every file under `dir` that holds `needle`.
std::vector<fs::path> files_containing(const fs::path& dir, const std::string& needle) {
    std::vector<fs::path> hits;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file()) continue;
        auto data = platform::read_file(it->path());
        if (data && data->find(needle) != std::string::npos) hits.push_back(it->path());
    }
    return hits;
}

TEST(Config, DefaultsInOrder) {
    Sandbox s;
    Config d = default_config(s.where.env);
    std::vector<std::string> keys;
    for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"ai_provider",
                                              "ai_model",
                                              "ai_api_key",
                                              "ai_base_url",
                                              "gemini_api_key",
                                              "language",
                                              "theme",
                                              "onboarding_seen",
                                              "polling_ms",
                                              "ai_interval_sec",
                                              "cpu_temp_warning",
                                              "cpu_temp_critical",
                                              "gpu_temp_warning",
                                              "gpu_temp_critical",
                                              "frametime_warning_ms",
                                              "fps_history_sec",
                                              "fps_drop_lookback_sec",
                                              "fps_drop_ratio",
                                              "fps_drop_min_baseline",
                                              "fps_drop_cooldown_sec",
                                              "hitch_lookback_sec",
                                              "hitch_spike_ratio",
                                              "hitch_abs_ms",
                                              "hitch_cooldown_sec",
                                              "hitch_mutex_sec",
                                              "presentmon_enabled",
                                              "lhm_kernel",
                                              "update_check_url",
                                              "update_check_on_startup",
                                              "overlay_visible",
                                              "overlay_games",
                                              "close_to_tray",
                                              "start_minimized",
                                              "start_with_session",
                                              "notify_session_summary",
                                              "notify_alerts_hidden",
                                              "notify_diagnosis_hidden",
                                              "session_recording",
                                              "session_storage_mb",
                                              "live_graph_collapsed",
                                              "live_graph_window_s",
                                              "live_graph_fps",
                                              "live_graph_fixed_scale",
                                              "ping_custom_hosts"}));
    EXPECT_TRUE(d["ping_custom_hosts"].is_array());
    EXPECT_TRUE(d["overlay_games"].is_object());
    EXPECT_EQ(d["ai_model"], "gemini-3.6-flash");
    EXPECT_EQ(d["ai_api_key"], "");
    EXPECT_TRUE(d["polling_ms"].is_number_integer());
    EXPECT_TRUE(d["frametime_warning_ms"].is_number_float());
    const std::string url = d["update_check_url"].get<std::string>();
    // No host we do not own: a placeholder the update check counts as not configured.
    EXPECT_EQ(url.rfind("https://", 0), 0u);
    EXPECT_TRUE(common::contains(url, "YOUR_")) << url;

    s.env_values["GEMINI_API_KEY"] = "from-env-key";
    Config e = default_config(s.where.env);
    EXPECT_EQ(e["ai_api_key"], "from-env-key");
    EXPECT_EQ(e["gemini_api_key"], "from-env-key");
}

TEST(Config, NoFileNoTemplateGivesDefaultsAndWritesNothing) {
    Sandbox s;
    Config c = load_config(s.where);
    EXPECT_EQ(c, default_config(s.where.env));
    EXPECT_FALSE(fs::exists(s.where.user_dir));
}

TEST(Config, TemplateWithMembersIsMergedAndSaved) {
    Sandbox s;
    write_file(s.where.install_dir / "config.example.json", R"({"theme": "light", "extra_key": [1, 2]})");
    Config c = load_config(s.where);
    EXPECT_EQ(c["theme"], "light");
    Config disk = s.on_disk();
    EXPECT_EQ(disk.size(), default_config(s.where.env).size() + 1);
    EXPECT_EQ(disk["theme"], "light");
    EXPECT_EQ(disk.back(), Config::parse("[1, 2]"));  // the template's own key comes last
    EXPECT_FALSE(fs::exists(s.where.temp_file()));
}

TEST(Config, KeyFromTheTemplateIsStoredLikeAnyOther) {
    Sandbox s;
    write_file(s.where.install_dir / "config.example.json", "{\"ai_api_key\": \"" + CANARY + "\"}");
    Config c = load_config(s.where);
    EXPECT_EQ(c["ai_api_key"], CANARY);
    EXPECT_EQ(key_storage_status(), mode() == Mode::NO_SERVICE ? KeyStorage::SESSION_ONLY : KeyStorage::PROTECTED);
    EXPECT_EQ(s.text().find(CANARY), std::string::npos);
    EXPECT_EQ(load_config(s.where)["ai_api_key"], CANARY);
}

TEST(Config, EmptyTemplateIsCopiedByteForByte) {
    Sandbox s;
    const std::string templ = "{ }\n";
    write_file(s.where.install_dir / "config.example.json", templ);
    Config c = load_config(s.where);
    EXPECT_EQ(c, default_config(s.where.env));
    EXPECT_EQ(s.text(), templ);
}

TEST(Config, RetiredModelIsRemappedAndSavedAtOnce) {
    Sandbox s;
    write_file(s.file(), R"({"ai_provider": "gemini", "ai_model": "gemini-1.5-pro"})");
    Config c = load_config(s.where);
    EXPECT_EQ(c["ai_model"], "gemini-3.5-flash");
    EXPECT_EQ(s.on_disk()["ai_model"], "gemini-3.5-flash");
    EXPECT_EQ(s.on_disk().size(), default_config(s.where.env).size());
}

TEST(Config, BlankModelGetsTheDefaultWithoutASave) {
    Sandbox s;
    const std::string original = R"({"ai_provider": "claude", "ai_model": "  "})";
    write_file(s.file(), original);
    Config c = load_config(s.where);
    EXPECT_EQ(c["ai_model"], "claude-sonnet-5");
    EXPECT_EQ(s.text(), original);
    // An unknown provider counts as gemini for the default model.
    write_file(s.file(), R"({"ai_provider": "someday", "ai_model": ""})");
    EXPECT_EQ(load_config(s.where)["ai_model"], "gemini-3.6-flash");
}

TEST(Config, OlderKeyFieldFillsTheNewOne) {
    Sandbox s;
    write_file(s.file(), R"({"gemini_api_key": "older-field-key"})");
    Config c = load_config(s.where);
    EXPECT_EQ(c["ai_api_key"], "older-field-key");
    EXPECT_EQ(c["ai_provider"], "gemini");
    EXPECT_EQ(key_storage_status(), KeyStorage::PLAIN_ON_DISK);
    // A key from the environment is no key on disk.
    Sandbox e;
    e.env_values["GEMINI_API_KEY"] = "env-key-value";
    write_file(e.file(), R"({"theme": "dark"})");
    EXPECT_EQ(load_config(e.where)["ai_api_key"], "env-key-value");
    EXPECT_EQ(key_storage_status(), KeyStorage::PROTECTED);
}

TEST(Config, SaveCopiesTheKeyOnlyForGemini) {
    Sandbox s;
    Config c = default_config(s.where.env);
    c["ai_api_key"] = "gemini-side-key";
    save_config(c, s.where);
    EXPECT_EQ(c["gemini_api_key"], "gemini-side-key") << "the caller's map is changed";

    Config other = default_config(s.where.env);
    other["ai_provider"] = "deepseek";
    other["ai_api_key"] = "deepseek-key";
    other["gemini_api_key"] = "kept-gemini-key";
    save_config(other, s.where);
    EXPECT_EQ(other["gemini_api_key"], "kept-gemini-key");
    Config back = load_config(s.where);
    if (mode() != Mode::NO_SERVICE) {
        EXPECT_EQ(back["ai_api_key"], "deepseek-key");
        EXPECT_EQ(back["gemini_api_key"], "kept-gemini-key");
    }
}

TEST(Config, FileFormat) {
    Sandbox s;
    write_file(s.file(), R"({"zeta_unknown": {"nested": true}, "polling_ms": 250, "hitch_mutex_sec": 5.0,
        "fps_drop_ratio": 0.65, "ai_base_url": "http://ñandú.example/v1", "alpha_unknown": 1e2})");
    Config c = load_config(s.where);
    save_config(c, s.where);
    const std::string text = s.text();
    const std::string nl = platform::native_newline();
    EXPECT_EQ(text.rfind("{" + nl + "  \"ai_provider\": \"gemini\"," + nl + "  \"ai_model\": ", 0), 0u) << text;
    EXPECT_NE(text.find("\"polling_ms\": 250," + nl), std::string::npos);
    EXPECT_NE(text.find("\"hitch_mutex_sec\": 5.0," + nl), std::string::npos);
    EXPECT_NE(text.find("\"fps_drop_ratio\": 0.65," + nl), std::string::npos);
    EXPECT_NE(text.find("\"frametime_warning_ms\": 33.0," + nl), std::string::npos);
    EXPECT_NE(text.find("\"ai_base_url\": \"http://ñandú.example/v1\""), std::string::npos) << "non-ASCII as is";
    EXPECT_NE(text.find("\"onboarding_seen\": false"), std::string::npos);
    // Unknown keys follow the table's keys, in the order first read, unchanged.
    auto z = text.find("\"zeta_unknown\": {" + nl + "    \"nested\": true" + nl + "  },");
    auto a = text.find("\"alpha_unknown\": 100.0" + nl + "}");
    auto last_known = text.find("\"update_check_on_startup\": true,");
    EXPECT_NE(z, std::string::npos) << text;
    EXPECT_NE(a, std::string::npos) << text;
    EXPECT_LT(last_known, z);
    EXPECT_LT(z, a);
#ifdef _WIN32
    EXPECT_EQ(common::replace_all(text, "\r\n", "").find('\n'), std::string::npos) << "CR LF only";
#endif
}

TEST(Config, WrongTypesFallBackToDefaults) {
    Sandbox s;
    write_file(s.file(), R"({"ai_model": 5, "ai_provider": ["x"], "polling_ms": "fast", "language": null,
        "onboarding_seen": "yes", "theme": "light", "cpu_temp_warning": 80.5, "ai_api_key": 12,
        "overlay_games": ["vkcube"], "ping_custom_hosts": "1.1.1.1", "session_storage_mb": "lots",
        "close_to_tray": "on"})");
    Config c;
    ASSERT_NO_THROW(c = load_config(s.where));
    EXPECT_EQ(c["ai_model"], "gemini-3.6-flash");
    EXPECT_EQ(c["ai_provider"], "gemini");
    EXPECT_EQ(c["polling_ms"], 500);
    EXPECT_EQ(c["language"], "pt");
    EXPECT_EQ(c["onboarding_seen"], false);
    EXPECT_EQ(c["theme"], "light");
    EXPECT_EQ(c["cpu_temp_warning"], 80.5);
    EXPECT_EQ(c["ai_api_key"], "");
    EXPECT_EQ(c["overlay_games"], Config::object());
    EXPECT_EQ(c["ping_custom_hosts"], Config::array());
    EXPECT_EQ(c["session_storage_mb"], 500);
    EXPECT_EQ(c["close_to_tray"], false);
    EXPECT_NO_THROW(save_config(c, s.where));
}

std::string random_bytes(std::size_t n) {
    std::mt19937 rng(11);
    std::string out(n, '\0');
    for (auto& ch : out) ch = static_cast<char>(rng());
    return out;
}

TEST(Config, BadFilesGiveDefaultsAndAreKeptAsideBeforeTheNextSave) {
    struct Case {
        std::string name;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"random bytes", random_bytes(3000)},
        {"truncated", R"({"theme": "light", "lang)"},
        {"top-level array", R"(["theme", "light"])"},
        {"deep nesting", "{\"a\":" + std::string(200000, '[') + std::string(200000, ']') + "}"},
        {"many members",
         [] {
             std::string s = "{\"theme\": \"light\"";
             for (int i = 0; i < 20000; ++i) s += ", \"k" + std::to_string(i) + "\": 0";
             return s + "}";
         }()},
        {"invalid utf-8", "{\"theme\": \"l\xFF\xFEght\"}"},
        {"50 MB", "{\"theme\": \"light\", \"pad\": \"" + std::string(50u << 20, 'x') + "\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox s;
        write_file(s.file(), c.content);
        write_file(s.where.bad_copy(), "an older copy");
        Config cfg;
        ASSERT_NO_THROW(cfg = load_config(s.where));
        EXPECT_EQ(cfg, default_config(s.where.env));
        EXPECT_TRUE(s.text() == c.content) << "a load never rewrites a bad file";
        // The user is told at once that the file was kept: it already is.
        EXPECT_EQ(last_load_issue(), LoadIssue::UNREADABLE);
        EXPECT_TRUE(test::read_text(s.where.bad_copy()) == c.content);
        cfg["theme"] = "light";
        save_config(cfg, s.where);
        EXPECT_TRUE(test::read_text(s.where.bad_copy()) == c.content);
        EXPECT_EQ(load_config(s.where)["theme"], "light");
        EXPECT_EQ(last_load_issue(), LoadIssue::NONE);
        // The next save replaces a good file without another copy.
        save_config(cfg, s.where);
        EXPECT_TRUE(test::read_text(s.where.bad_copy()) == c.content);
    }
}

TEST(Config, TheOlderGeminiKeyStaysWithGemini) {
    struct Case {
        const char* file;
        const char* provider;
        const char* api_key;
    };
    const Case cases[] = {
        {R"({"gemini_api_key": "AIza-g"})", "gemini", "AIza-g"},
        {R"({"ai_provider": "deepseek", "gemini_api_key": "AIza-g"})", "deepseek", ""},
        // Written so by an earlier version that copied Gemini's key over.
        {R"({"ai_provider": "deepseek", "ai_api_key": "AIza-g", "gemini_api_key": "AIza-g"})", "deepseek", ""},
        {R"({"ai_provider": "deepseek", "ai_api_key": "sk-own", "gemini_api_key": "AIza-g"})", "deepseek", "sk-own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Sandbox s;
        write_file(s.file(), c.file);
        const Config cfg = load_config(s.where);
        EXPECT_EQ(cfg["ai_provider"], c.provider);
        EXPECT_EQ(cfg["ai_api_key"], c.api_key);
        EXPECT_EQ(cfg["gemini_api_key"], "AIza-g");
    }
}

TEST(Config, ByteOrderMarkIsAccepted) {
    Sandbox s;
    write_file(s.file(), "\xEF\xBB\xBF{\"theme\": \"system\"}");
    EXPECT_EQ(load_config(s.where)["theme"], "system");
}

TEST(Config, SaveErrorsReachTheCallerWithoutTheKey) {
    Sandbox s;
    write_file(s.root / "blocker", "a file where the folder should be");
    s.where.user_dir = s.root / "blocker" / "velmora";
    Config c = default_config(s.where.env);
    c["ai_api_key"] = CANARY;
    try {
        save_config(c, s.where);
        FAIL() << "no error";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(std::string(e.what()).find(CANARY), std::string::npos);
    }
}

TEST(Config, MigrationFromTheInstallFolder) {
    Sandbox s;
    write_file(s.where.install_dir / "config.json", R"({"language": "en"})");
    write_file(s.where.install_dir / "analysis_history.json", "[]");
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(s.where.install_dir / "config.json", old_time);
    Config c = load_config(s.where);
    EXPECT_EQ(c["language"], "en");
    EXPECT_EQ(s.text(), R"({"language": "en"})");
    // Kept to the second (file times on Windows are coarser than the clock).
    EXPECT_LT(std::chrono::abs(fs::last_write_time(s.file()) - old_time), std::chrono::seconds(2)) << "timestamps kept";
    EXPECT_EQ(test::read_text(s.where.user_dir / "analysis_history.json"), "[]");

    // An existing user history is never overwritten, and an existing config stops the migration.
    Sandbox t;
    write_file(t.where.install_dir / "config.json", R"({"language": "en"})");
    write_file(t.where.install_dir / "analysis_history.json", "[\"install\"]");
    write_file(t.where.user_dir / "analysis_history.json", "[\"user\"]");
    load_config(t.where);
    EXPECT_EQ(test::read_text(t.where.user_dir / "analysis_history.json"), "[\"user\"]");
    write_file(t.where.install_dir / "config.json", R"({"language": "pt", "theme": "light"})");
    EXPECT_EQ(load_config(t.where)["theme"], "dark");
}

TEST(Config, ApiKeysAreNeverWrittenInClearText) {
    Sandbox s;
    Config c = default_config(s.where.env);
    c["ai_api_key"] = CANARY;
    save_config(c, s.where);
    EXPECT_EQ(c["ai_api_key"], CANARY) << "the caller keeps the plain key";
    Config disk = s.on_disk();
    const std::string stored = disk["ai_api_key"].get<std::string>();
    switch (mode()) {
        case Mode::DPAPI:
            EXPECT_EQ(stored.rfind("dpapi:", 0), 0u) << stored;
            EXPECT_EQ(key_storage_status(), KeyStorage::PROTECTED);
            break;
        case Mode::KEYRING:
            EXPECT_EQ(stored, "secret-service:ai_api_key");
            EXPECT_EQ(key_storage_status(), KeyStorage::PROTECTED);
            break;
        case Mode::NO_SERVICE:
            EXPECT_EQ(stored, "") << "nowhere to protect it: not written at all";
            EXPECT_EQ(key_storage_status(), KeyStorage::SESSION_ONLY);
            break;
    }
    Config back = load_config(s.where);
    EXPECT_EQ(back["ai_api_key"], CANARY);
    EXPECT_EQ(back["gemini_api_key"], CANARY);

    // A hand-edited plain key loads unchanged and the next save protects it.
    const std::string hand = "hand-edited-" + CANARY;
    write_file(s.file(), "{\"ai_provider\": \"openai\", \"ai_api_key\": \"" + hand + "\"}");
    Config edited = load_config(s.where);
    EXPECT_EQ(edited["ai_api_key"], hand);
    EXPECT_EQ(key_storage_status(), KeyStorage::PLAIN_ON_DISK);
    save_config(edited, s.where);
    if (mode() == Mode::NO_SERVICE) {
        // Nothing can protect it: the user's own plain key is never erased.
        EXPECT_EQ(s.on_disk()["ai_api_key"], hand);
        // A key typed now is kept for the session; the file keeps the older one.
        const std::string typed = "typed-" + CANARY;
        Config retyped = edited;
        retyped["ai_api_key"] = typed;
        save_config(retyped, s.where);
        EXPECT_EQ(key_storage_status(), KeyStorage::SESSION_ONLY);
        EXPECT_EQ(s.on_disk()["ai_api_key"], hand);
        EXPECT_EQ(load_config(s.where)["ai_api_key"], typed);
        save_config(edited, s.where);  // back to the key in the file
        EXPECT_EQ(load_config(s.where)["ai_api_key"], hand);
        write_file(s.file(), "{}");  // the hand-edited file leaves the test
    } else {
        EXPECT_NE(key_storage_status(), KeyStorage::PLAIN_ON_DISK);
        EXPECT_EQ(s.text().find(hand), std::string::npos);
        EXPECT_EQ(load_config(s.where)["ai_api_key"], hand);
    }

    // Removing the keys writes empty values and clears what was kept for them.
    edited["ai_api_key"] = "";
    edited["gemini_api_key"] = "";
    save_config(edited, s.where);
    EXPECT_EQ(key_storage_status(), KeyStorage::NONE);
    EXPECT_EQ(load_config(s.where)["ai_api_key"], "");
    EXPECT_FALSE(platform::unprotect_secret("ai_api_key", "secret-service:ai_api_key").has_value());

    EXPECT_TRUE(files_containing(s.root.path(), CANARY).empty());
#ifndef _WIN32
    if (const char* home = std::getenv("HOME"); home && mode() == Mode::KEYRING) {
        EXPECT_TRUE(files_containing(home, CANARY).empty()) << "the keyring file is encrypted";
    }
#endif
}

TEST(Config, UserFolderWithCharactersOutsideTheAnsiCodePage) {
    Sandbox s;
    s.where.user_dir = s.root.path() / fs::path(u8"Usu\u00e1rio \u674e \U0001F3AE") / "velmora";
    write_file(s.where.install_dir / "config.json", R"({"language": "en"})");
    Config c;
    ASSERT_NO_THROW(c = load_config(s.where));
    EXPECT_EQ(c["language"], "en");
    c["ai_api_key"] = CANARY;
    ASSERT_NO_THROW(save_config(c, s.where));
    EXPECT_EQ(load_config(s.where)["ai_api_key"], CANARY);
    EXPECT_TRUE(files_containing(s.root.path(), CANARY).empty());
}

TEST(Config, UnreadableProtectedKeyIsKeptOnDisk) {
    Sandbox s;
    // A blob of another user or machine (or a keyring entry that is gone).
    const std::string foreign = mode() == Mode::DPAPI ? "dpapi:AAAAbm90IGEgYmxvYg==" : "secret-service:no_such_item";
    write_file(s.file(), "{\"ai_provider\": \"claude\", \"ai_api_key\": \"" + foreign + "\"}");
    Config c = load_config(s.where);
    EXPECT_EQ(c["ai_api_key"], "");
    EXPECT_EQ(key_storage_status(), KeyStorage::LOCKED);
    c["theme"] = "light";
    save_config(c, s.where);
    EXPECT_EQ(s.on_disk()["ai_api_key"], foreign);
}

TEST(Config, UserDataDirRules) {
    struct Case {
        std::map<std::string, std::string> env;
        bool windows;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {{{"APPDATA", "C:/Roam"}, {"LOCALAPPDATA", "C:/Local"}}, true, fs::path("C:/Roam") / "Velmora"},
        {{{"APPDATA", ""}, {"LOCALAPPDATA", "C:/Local"}}, true, fs::path("C:/Local") / "Velmora"},
        {{{"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/u"}}, true, fs::path("/xdg") / "velmora"},
        {{{"APPDATA", "C:/Roam"}, {"XDG_CONFIG_HOME", "/xdg"}}, false, fs::path("/xdg") / "velmora"},
        {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}, {"USERPROFILE", "/home/u"}},
         false,
         fs::path("/home/u") / ".config" / "velmora"},
    };
    for (const auto& c : cases) {
        EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
            auto it = c.env.find(std::string(name));
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(user_data_dir(env, c.windows), c.expected);
    }
    EXPECT_EQ(config_path().filename(), "config.json");
    EXPECT_EQ(history_path(), config_path().parent_path() / "analysis_history.json");
}

TEST(Paths, InstallFolderFiles) {
    TempDir root;
    EXPECT_EQ(assets_dir(root.path()), root.path());
    EXPECT_EQ(logo_path(root.path()), root.path() / "logo.webp");
    write_file(root / "_internal" / "assets" / "logo.png", "png");
    const fs::path internal = root.path() / "_internal" / "assets";
    EXPECT_EQ(assets_dir(root.path()), internal);
    EXPECT_EQ(logo_path(root.path()), internal / "logo.png");
    EXPECT_EQ(logo_white_path(root.path()), internal / "logo.png") << "falls back to the coloured logo";
    write_file(internal / "logo_branco.png", "png");
    EXPECT_EQ(logo_white_path(root.path()), internal / "logo_branco.png") << "the white PNG where no WebP is shipped";
    write_file(root / "logo_branco.webp", "w");
    EXPECT_EQ(logo_white_path(root.path()), root.path() / "logo_branco.webp");
    EXPECT_EQ(logo_ico_path(root.path()), internal / "logo.ico");
    write_file(root / "logo.ico", "ico");
    EXPECT_EQ(logo_ico_path(root.path()), root.path() / "logo.ico");
    write_file(root / "assets" / "logo.webp", "webp");
    EXPECT_EQ(assets_dir(root.path()), root.path() / "assets");
    EXPECT_EQ(logo_path(root.path()), root.path() / "assets" / "logo.webp");
    // The running executable's folder is the install folder.
    EXPECT_TRUE(fs::exists(app_root()));
    EXPECT_EQ(lhm_dir(), app_root() / "vendor" / "lhm");
    EXPECT_EQ(presentmon_dir(), app_root() / "vendor" / "presentmon");
}

}  // namespace
}  // namespace velmora::config
