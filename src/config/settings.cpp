#include "config/settings.hpp"

#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <variant>

#include "common/log.hpp"
#include "config/config_detail.hpp"

namespace velmora::config {
namespace {

// One row per configuration key, in the order a new file lists them; each
// row reaches its typed field. `whole_form`: a whole number is written
// without a decimal point (85, not 85.0), as the defaults' table shows it.
using Ref = std::variant<int& (*)(Settings&), double& (*)(Settings&), bool& (*)(Settings&), std::string& (*)(Settings&),
                         Theme& (*)(Settings&), Language& (*)(Settings&), ai::ProviderId& (*)(Settings&),
                         std::vector<OverlayGame>& (*)(Settings&), std::vector<std::string>& (*)(Settings&)>;
struct Field {
    const char* key;
    Ref ref;
    bool whole_form = false;
};

#define VELMORA_FIELD(key, member, ...)                      \
    Field {                                                  \
        key, +[](Settings & s) -> auto& { return s.member; } \
        , __VA_ARGS__                                        \
    }

const std::vector<Field>& fields() {
    static const std::vector<Field> table = {
        VELMORA_FIELD("ai_provider", ai.provider),
        VELMORA_FIELD("ai_model", ai.model),
        VELMORA_FIELD("ai_api_key", ai.api_key),
        VELMORA_FIELD("ai_base_url", ai.base_url),
        VELMORA_FIELD("gemini_api_key", ai.gemini_api_key),
        VELMORA_FIELD("language", language),
        VELMORA_FIELD("theme", theme),
        VELMORA_FIELD("onboarding_seen", onboarding_seen),
        VELMORA_FIELD("polling_ms", polling_ms),
        VELMORA_FIELD("ai_interval_sec", ai_interval_sec),
        VELMORA_FIELD("cpu_temp_warning", cpu_temp_warning, true),
        VELMORA_FIELD("cpu_temp_critical", cpu_temp_critical, true),
        VELMORA_FIELD("gpu_temp_warning", gpu_temp_warning, true),
        VELMORA_FIELD("gpu_temp_critical", gpu_temp_critical, true),
        VELMORA_FIELD("frametime_warning_ms", frametime_warning_ms),
        VELMORA_FIELD("fps_history_sec", fps_history_sec, true),
        VELMORA_FIELD("fps_drop_lookback_sec", fps_drop_lookback_sec, true),
        VELMORA_FIELD("fps_drop_ratio", fps_drop_ratio),
        VELMORA_FIELD("fps_drop_min_baseline", fps_drop_min_baseline, true),
        VELMORA_FIELD("fps_drop_cooldown_sec", fps_drop_cooldown_sec, true),
        VELMORA_FIELD("hitch_lookback_sec", hitch_lookback_sec, true),
        VELMORA_FIELD("hitch_spike_ratio", hitch_spike_ratio),
        VELMORA_FIELD("hitch_abs_ms", hitch_abs_ms),
        VELMORA_FIELD("hitch_cooldown_sec", hitch_cooldown_sec, true),
        VELMORA_FIELD("hitch_mutex_sec", hitch_mutex_sec),
        VELMORA_FIELD("presentmon_enabled", presentmon_enabled),
        VELMORA_FIELD("lhm_kernel", lhm_kernel),
        VELMORA_FIELD("update_check_url", update_check_url),
        VELMORA_FIELD("update_check_on_startup", update_check_on_startup),
        VELMORA_FIELD("overlay_visible", overlay_visible),
        VELMORA_FIELD("overlay_games", overlay_games),
        VELMORA_FIELD("close_to_tray", close_to_tray),
        VELMORA_FIELD("start_minimized", start_minimized),
        VELMORA_FIELD("start_with_session", start_with_session),
        VELMORA_FIELD("notify_session_summary", notify_session_summary),
        VELMORA_FIELD("notify_alerts_hidden", notify_alerts_hidden),
        VELMORA_FIELD("notify_diagnosis_hidden", notify_diagnosis_hidden),
        VELMORA_FIELD("session_recording", session_recording),
        VELMORA_FIELD("session_storage_mb", session_storage_mb),
        VELMORA_FIELD("live_graph_collapsed", live_graph_collapsed),
        VELMORA_FIELD("live_graph_window_s", live_graph_window_s),
        VELMORA_FIELD("live_graph_fps", live_graph_fps),
        VELMORA_FIELD("live_graph_fixed_scale", live_graph_fixed_scale),
        VELMORA_FIELD("ping_custom_hosts", ping_custom_hosts),
    };
    return table;
}

#undef VELMORA_FIELD

// The typed value of a JSON value, or absent when its JSON type does not fit.
std::optional<int> parse(const Config& v, int*) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    if (!std::isfinite(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(d);
}
std::optional<double> parse(const Config& v, double*) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}
std::optional<bool> parse(const Config& v, bool*) {
    return v.is_boolean() ? std::optional<bool>(v.get<bool>()) : std::nullopt;
}
std::optional<std::string> parse(const Config& v, std::string*) {
    return v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt;
}
std::optional<Theme> parse(const Config& v, Theme*) {
    return v.is_string() ? std::optional<Theme>(theme_from(v.get_ref<const std::string&>())) : std::nullopt;
}
std::optional<Language> parse(const Config& v, Language*) {
    return v.is_string() ? std::optional<Language>(language_from(v.get_ref<const std::string&>())) : std::nullopt;
}
// A provider id the catalogue lacks counts as "gemini", like everywhere else.
std::optional<ai::ProviderId> parse(const Config& v, ai::ProviderId*) {
    if (!v.is_string()) return std::nullopt;
    return ai::provider_from_id(v.get_ref<const std::string&>()).value_or(ai::ProviderId::GEMINI);
}

// A member of a game's overlay entry, when it has the type asked for; any
// other type is the default, logged once with the entry's name.
template <class T>
std::optional<T> entry_member(const Config& entry, const std::string& game, const char* member,
                              bool (Config::*fits)() const noexcept) {
    auto it = entry.find(member);
    if (it == entry.end()) return std::nullopt;
    if (((*it).*fits)()) return it->get<T>();
    detail::note_wrong_type("overlay_games/" + game + "/" + member);
    return std::nullopt;
}

// The per-game overlay table: an object of executable name → entry object.
std::optional<std::vector<OverlayGame>> parse(const Config& v, std::vector<OverlayGame>*) {
    if (!v.is_object()) return std::nullopt;
    std::vector<OverlayGame> games;
    for (const auto& [name, entry] : v.items()) {
        if (!entry.is_object()) {
            detail::note_wrong_type("overlay_games/" + name);
            continue;
        }
        OverlayGame g;
        g.process_name = name;
        g.entry = entry;
        g.overlay = entry_member<bool>(entry, name, "overlay", &Config::is_boolean).value_or(false);
        g.fps_limit = entry_member<double>(entry, name, "fps_limit", &Config::is_number);
        if (g.fps_limit && !std::isfinite(*g.fps_limit)) g.fps_limit.reset();
        g.corner = entry_member<std::string>(entry, name, "corner", &Config::is_string).value_or("");
        games.push_back(std::move(g));
    }
    return games;
}

// A list of words: members of another type are skipped, as a hand edit may leave them.
std::optional<std::vector<std::string>> parse(const Config& v, std::vector<std::string>*) {
    if (!v.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : v)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

Config json_of(int v, bool) { return v; }
Config json_of(const std::vector<std::string>& v, bool) { return v; }
Config json_of(double v, bool whole_form) {
    if (whole_form && std::trunc(v) == v && std::abs(v) < 1e15) return static_cast<long long>(v);
    return v;
}
Config json_of(bool v, bool) { return v; }
Config json_of(const std::string& v, bool) { return v; }
Config json_of(Theme v, bool) { return to_string(v); }
Config json_of(Language v, bool) { return to_string(v); }
Config json_of(ai::ProviderId v, bool) { return ai::to_string(v); }
Config json_of(const std::vector<OverlayGame>& games, bool) {
    Config out = Config::object();
    for (const OverlayGame& g : games) {
        Config e = g.entry.is_object() ? g.entry : Config::object();
        auto held = [&](const char* member) { return e.find(member); };
        if (auto it = held("overlay"); it == e.end() || !it->is_boolean() || it->get<bool>() != g.overlay)
            e["overlay"] = g.overlay;
        if (g.fps_limit) {
            auto it = held("fps_limit");
            if (it == e.end() || !it->is_number() || it->get<double>() != *g.fps_limit)
                e["fps_limit"] = json_of(*g.fps_limit, true);
        } else {
            e.erase("fps_limit");
        }
        if (!g.corner.empty()) {
            if (auto it = held("corner"); it == e.end() || !it->is_string() || *it != g.corner) e["corner"] = g.corner;
        } else {
            e.erase("corner");
        }
        out[g.process_name] = std::move(e);
    }
    return out;
}

}  // namespace

void detail::note_wrong_type(std::string_view key) {
    static std::mutex lock;
    static std::set<std::string, std::less<>> logged;
    {
        std::lock_guard<std::mutex> g(lock);
        if (!logged.emplace(key).second) return;
    }
    common::log_warn("config: {} has a value of the wrong type; its default is used", key);
}

const char* to_string(Theme theme) {
    switch (theme) {
        case Theme::LIGHT:
            return "light";
        case Theme::SYSTEM:
            return "system";
        case Theme::DARK:
            break;
    }
    return "dark";
}

const char* to_string(Language language) { return language == Language::EN ? "en" : "pt"; }

const char* to_string(AlertKind kind) {
    switch (kind) {
        case AlertKind::GPU_HOT:
            return "gpu_hot";
        case AlertKind::FRAMETIME:
            return "frametime";
        case AlertKind::CPU_HOT:
            break;
    }
    return "cpu_hot";
}

Theme theme_from(std::string_view text) {
    if (text == "light") return Theme::LIGHT;
    if (text == "system") return Theme::SYSTEM;
    return Theme::DARK;
}

Language language_from(std::string_view text) { return text == "en" ? Language::EN : Language::PT; }

double Settings::alert_limit(AlertKind kind) const {
    switch (kind) {
        case AlertKind::GPU_HOT:
            return gpu_temp_critical;
        case AlertKind::FRAMETIME:
            return frametime_warning_ms;
        case AlertKind::CPU_HOT:
            break;
    }
    return cpu_temp_critical;
}

Settings default_settings(const EnvLookup& env) {
    Settings s;
    s.ai.model = ai::get_provider("gemini").default_model;
    if (env) {
        if (auto v = env("GEMINI_API_KEY"); v && !v->empty()) s.ai.api_key = s.ai.gemini_api_key = *v;
    }
    s.update_check_url = VELMORA_UPDATE_CHECK_URL;
    return s;
}

Settings settings_from(const Config& document, const Settings& defaults) {
    Settings s = defaults;
    s.document = document.is_object() ? document : Config::object();
    for (const Field& f : fields()) {
        auto it = s.document.find(f.key);
        if (it == s.document.end()) continue;
        std::visit(
            [&](auto ref) {
                auto& member = ref(s);
                using T = std::remove_reference_t<decltype(member)>;
                if (auto v = parse(*it, static_cast<T*>(nullptr)))
                    member = std::move(*v);
                else
                    detail::note_wrong_type(f.key);
            },
            f.ref);
    }
    return s;
}

Settings settings_from(const Config& document) { return settings_from(document, default_settings(EnvLookup())); }

Config to_config(const Settings& settings) {
    Config out = settings.document.is_object() ? settings.document : Config::object();
    Settings& s = const_cast<Settings&>(settings);  // the table's references only read here
    for (const Field& f : fields()) {
        std::visit(
            [&](auto ref) {
                const auto& member = ref(s);
                using T = std::remove_cv_t<std::remove_reference_t<decltype(member)>>;
                auto it = out.find(f.key);
                if (it != out.end()) {
                    auto held = parse(*it, static_cast<T*>(nullptr));
                    if (held && *held == member) return;
                }
                out[f.key] = json_of(member, f.whole_form);
            },
            f.ref);
    }
    return out;
}

Settings load_settings(const ConfigLocations& where) {
    return settings_from(load_config(where), default_settings(where.env ? where.env : process_env()));
}

Settings load_settings() { return load_settings(default_locations()); }

void save_settings(Settings& settings, const ConfigLocations& where) {
    Config map = to_config(settings);
    save_config(map, where);
    settings = settings_from(map, settings);
}

void save_settings(Settings& settings) { save_settings(settings, default_locations()); }

}  // namespace velmora::config
