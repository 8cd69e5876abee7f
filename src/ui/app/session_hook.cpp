#include "ui/app/session_hook.hpp"

#include <algorithm>
#include <cstdint>

#include "session/session_analysis.hpp"
#include "session/session_store.hpp"

namespace velmora::ui {

session::RecorderOptions recorder_options(const config::Settings& settings) {
    session::RecorderOptions o;
    o.enabled = settings.session_recording;
    const int mb = std::clamp(settings.session_storage_mb, 10, 100000);  // MB
    o.total_cap_bytes = static_cast<std::uint64_t>(mb) << 20;
    return o;
}

LiveGraphPrefs live_graph_prefs(const config::Settings& settings) {
    LiveGraphPrefs p;
    p.collapsed = settings.live_graph_collapsed;
    p.window_s = settings.live_graph_window_s;
    p.fps_mode = settings.live_graph_fps;
    p.fixed_scale = settings.live_graph_fixed_scale;
    return p;
}

void store_live_graph_prefs(config::Settings& settings, const LiveGraphPrefs& p) {
    settings.live_graph_collapsed = p.collapsed;
    settings.live_graph_window_s = p.window_s;
    settings.live_graph_fps = p.fps_mode;
    settings.live_graph_fixed_scale = p.fixed_scale;
}

SessionHook::SessionHook(std::filesystem::path folder, const config::Settings& settings,
                         std::function<void(const std::string&, const std::string&)> note)
    : _folder(std::move(folder)), _note(std::move(note)) {
    if (!_folder.empty()) _recorder = std::make_unique<session::SessionRecorder>(_folder, recorder_options(settings));
}

SessionHook::~SessionHook() = default;

void SessionHook::on_poll(const telemetry::HardwareSnapshot& snap, bool in_game, const std::string& game,
                          const config::Settings& settings, const std::string& lang) {
    if (!_recorder) return;
    _ended(_recorder->on_poll(snap, in_game, game), settings, lang);
}

void SessionHook::on_event(const session::SessionEvent& event) {
    if (_recorder) _recorder->on_event(event);
}

void SessionHook::apply_config(const config::Settings& settings, const std::string& lang) {
    if (_recorder) _ended(_recorder->set_options(recorder_options(settings)), settings, lang);
}

void SessionHook::delete_all() {
    if (!_recorder) return;
    const auto current = _recorder->current_file();
    _recorder->store().remove_all(current.value_or(std::filesystem::path()));
}

void SessionHook::finish(const config::Settings& settings, const std::string& lang) {
    if (_recorder) _ended(_recorder->finish(), settings, lang);
}

void SessionHook::_ended(const std::optional<std::filesystem::path>& file, const config::Settings& settings,
                         const std::string& lang) {
    if (!file) return;
    auto& store = _recorder->store();
    const auto earlier = store.list();
    auto summary = session::index_session(store, *file, session::detector_settings(settings));
    if (!summary) return;
    if (auto note = session::compare_with_baseline(*summary, earlier, lang); note && _note)
        _note(note->text, summary->game);
}

}  // namespace velmora::ui
