#pragma once
// The user's settings as one typed value. config.json stays the store (see
// config.hpp); this is how every reader sees it: typed fields with their
// defaults in one place, enums where the file holds one of a few words, and
// the file's own map carried along so that keys of a newer version and the
// form of untouched numbers are written back as they were read.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/providers.hpp"
#include "config/config.hpp"

namespace velmora::config {

enum class Theme { DARK, LIGHT, SYSTEM };
enum class Language { PT, EN };
// The console alerts, each with its own limit.
enum class AlertKind { CPU_HOT, GPU_HOT, FRAMETIME };

const char* to_string(Theme theme);        // "dark", "light", "system"
const char* to_string(Language language);  // "pt", "en"
const char* to_string(AlertKind kind);     // "cpu_hot", "gpu_hot", "frametime"
// Any other word counts as the default ("dark"; "pt" unless exactly "en").
Theme theme_from(std::string_view text);
Language language_from(std::string_view text);

// One game's in-game overlay and frame limiter, keyed by the executable name
// the frame probe reads at the game's start.
struct OverlayGame {
    std::string process_name;
    bool overlay = false;
    std::optional<double> fps_limit;  // FPS as stored (the probe applies 1 to 1000); absent: none
    std::string corner;               // "top-left", "top-right", "bottom-left", "bottom-right"; empty: top-left
    // The entry as the file holds it, members of a newer version included;
    // the fields above are laid over it when it is written.
    Config entry = Config::object();

    bool operator==(const OverlayGame&) const = default;
};

struct Settings {
    ai::AiSettings ai;  // ai_provider, ai_model, ai_api_key, ai_base_url, gemini_api_key
    Language language = Language::PT;
    Theme theme = Theme::DARK;
    bool onboarding_seen = false;
    int polling_ms = 500;                 // collector poll interval, ms (the collector enforces at least 100)
    int ai_interval_sec = 30;             // s; carried in the file, read by nothing
    double cpu_temp_warning = 85.0;       // °C: the dashboard's warning colour
    double cpu_temp_critical = 95.0;      // °C: critical colour and the console alert
    double gpu_temp_warning = 85.0;       // °C
    double gpu_temp_critical = 95.0;      // °C
    double frametime_warning_ms = 33.0;   // ms: dashboard warning and console alert
    double fps_history_sec = 12.0;        // s of snapshots both detectors keep
    double fps_drop_lookback_sec = 4.0;   // s
    double fps_drop_ratio = 0.3;          // fraction of the baseline FPS
    double fps_drop_min_baseline = 40.0;  // FPS
    double fps_drop_cooldown_sec = 45.0;  // s
    double hitch_lookback_sec = 4.0;      // s
    double hitch_spike_ratio = 2.5;       // spike frame time ÷ baseline frame time
    double hitch_abs_ms = 50.0;           // ms
    double hitch_cooldown_sec = 45.0;     // s
    double hitch_mutex_sec = 5.0;         // s after an FPS drop in which a hitch is not reported
    bool presentmon_enabled = false;
    bool lhm_kernel = false;
    std::string update_check_url;  // the release manifest's address
    bool update_check_on_startup = true;
    // The in-game overlay: the live switch, and each game's overlay and frame
    // limiter in the order the file lists them.
    bool overlay_visible = true;
    std::vector<OverlayGame> overlay_games;
    // Living on the desktop.
    bool close_to_tray = false;
    bool start_minimized = false;
    bool start_with_session = false;       // the desktop session's autostart entry
    bool notify_session_summary = true;    // a note when a game session ends
    bool notify_alerts_hidden = false;     // alerts while the window is hidden
    bool notify_diagnosis_hidden = false;  // AI answers while the window is hidden
    // Recorded sessions.
    bool session_recording = true;
    int session_storage_mb = 500;  // MB for every recording together (the recorder keeps 10..100000)
    // The dashboard's live graph.
    bool live_graph_collapsed = false;
    int live_graph_window_s = 10;         // s of history shown
    bool live_graph_fps = false;          // FPS instead of frame time (ms)
    bool live_graph_fixed_scale = false;  // a fixed axis instead of one that follows the data
    // The user's own ping targets (host names or addresses), in the order added.
    std::vector<std::string> ping_custom_hosts;

    // The map these settings were read from, with every key it held; to_config
    // lays the typed fields over it. Empty for settings made in code.
    Config document = Config::object();

    // The limit at which an alert of that kind starts: °C or ms.
    double alert_limit(AlertKind kind) const;
};

// The defaults: the members' own, plus the model of the default provider, the
// release manifest's address and GEMINI_API_KEY of `env` as both keys.
Settings default_settings(const EnvLookup& env);

// The typed view of a configuration map. A known key with a value of the
// wrong type takes the default of `defaults` and is logged once per process
// with its name.
Settings settings_from(const Config& document, const Settings& defaults);
Settings settings_from(const Config& document);  // defaults without an environment

// The map to write: the document with every typed field laid over it. A field
// whose value the document already holds keeps the document's form (500
// stays an integer, 33.0 keeps its decimal point); new keys go in the order
// of the defaults' table.
Config to_config(const Settings& settings);

// The store, typed: load_config / save_config through settings_from / to_config.
// save_settings updates `settings` with what the save filled in (gemini_api_key).
Settings load_settings(const ConfigLocations& where);
Settings load_settings();
void save_settings(Settings& settings, const ConfigLocations& where);  // throws like save_config
void save_settings(Settings& settings);

}  // namespace velmora::config
