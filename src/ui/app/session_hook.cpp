#include "ui/app/session_hook.hpp"

#include <cmath>

#include "session/session_analysis.hpp"
#include "session/session_store.hpp"

namespace velmora::ui {
namespace {
double num(const config::Config& c, const char* key, double fallback) {
    auto it = c.find(key);
    if (it == c.end() || !it->is_number()) return fallback;
    const double v = it->get<double>();
    return std::isfinite(v) ? v : fallback;
}
bool flag(const config::Config& c, const char* key, bool fallback) {
    auto it = c.find(key);
    return it != c.end() && it->is_boolean() ? it->get<bool>() : fallback;
}
}  // namespace

session::RecorderOptions recorder_options(const config::Config& c) {
    session::RecorderOptions o;
    o.enabled = flag(c, "session_recording", true);
    const double mb = std::clamp(num(c, "session_storage_mb", 500), 10.0, 100000.0);  // MB
    o.total_cap_bytes = static_cast<std::uint64_t>(mb) << 20;
    return o;
}

LiveGraphPrefs live_graph_prefs(const config::Config& c) {
    LiveGraphPrefs p;
    p.collapsed = flag(c, "live_graph_collapsed", false);
    p.window_s = static_cast<int>(num(c, "live_graph_window_s", 10));
    p.fps_mode = flag(c, "live_graph_fps", false);
    p.fixed_scale = flag(c, "live_graph_fixed_scale", false);
    return p;
}

void store_live_graph_prefs(config::Config& c, const LiveGraphPrefs& p) {
    c["live_graph_collapsed"] = p.collapsed;
    c["live_graph_window_s"] = p.window_s;
    c["live_graph_fps"] = p.fps_mode;
    c["live_graph_fixed_scale"] = p.fixed_scale;
}

SessionHook::SessionHook(std::filesystem::path folder, const config::Config& config,
                         std::function<void(const std::string&, const std::string&)> note)
    : _folder(std::move(folder)), _note(std::move(note)) {
    if (!_folder.empty()) _recorder = std::make_unique<session::SessionRecorder>(_folder, recorder_options(config));
}

SessionHook::~SessionHook() = default;

void SessionHook::on_poll(const telemetry::HardwareSnapshot& snap, bool in_game, const std::string& game,
                          const config::Config& config, const std::string& lang) {
    if (!_recorder) return;
    _ended(_recorder->on_poll(snap, in_game, game), config, lang);
}

void SessionHook::on_event(const session::SessionEvent& event) {
    if (_recorder) _recorder->on_event(event);
}

void SessionHook::apply_config(const config::Config& config, const std::string& lang) {
    if (_recorder) _ended(_recorder->set_options(recorder_options(config)), config, lang);
}

void SessionHook::delete_all() {
    if (!_recorder) return;
    const auto current = _recorder->current_file();
    _recorder->store().remove_all(current.value_or(std::filesystem::path()));
}

void SessionHook::finish(const config::Config& config, const std::string& lang) {
    if (_recorder) _ended(_recorder->finish(), config, lang);
}

void SessionHook::_ended(const std::optional<std::filesystem::path>& file, const config::Config& config,
                         const std::string& lang) {
    if (!file) return;
    auto& store = _recorder->store();
    const auto earlier = store.list();
    auto summary = session::index_session(store, *file, session::detector_settings(config));
    if (!summary) return;
    if (auto note = session::compare_with_baseline(*summary, earlier, lang); note && _note)
        _note(note->text, summary->game);
}

}  // namespace velmora::ui
