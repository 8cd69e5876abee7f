#include "session/recording.hpp"

#include <algorithm>
#include <cstdint>

#include "session/baseline.hpp"
#include "session/session_analysis.hpp"
#include "session/session_store.hpp"

namespace velmora::session {

RecorderOptions recorder_options(const config::Settings& settings) {
    RecorderOptions o;
    o.enabled = settings.session_recording;
    const int mb = std::clamp(settings.session_storage_mb, 10, 100000);  // MB
    o.total_cap_bytes = static_cast<std::uint64_t>(mb) << 20;
    return o;
}

SessionRecording::SessionRecording(std::filesystem::path folder, const config::Settings& settings, Note note)
    : _folder(std::move(folder)), _note(std::move(note)) {
    if (!_folder.empty()) _recorder = std::make_unique<SessionRecorder>(_folder, recorder_options(settings));
}

SessionRecording::~SessionRecording() = default;

void SessionRecording::on_poll(const telemetry::HardwareSnapshot& snapshot, bool in_game, const std::string& game,
                               const config::Settings& settings) {
    if (_recorder) _ended(_recorder->on_poll(snapshot, in_game, game), settings);
}

void SessionRecording::on_event(const SessionEvent& event) {
    if (_recorder) _recorder->on_event(event);
}

void SessionRecording::apply(const config::Settings& settings) {
    if (_recorder) _ended(_recorder->set_options(recorder_options(settings)), settings);
}

void SessionRecording::delete_all() {
    if (!_recorder) return;
    const auto current = _recorder->current_file();
    _recorder->store().remove_all(current.value_or(std::filesystem::path()));
}

void SessionRecording::finish(const config::Settings& settings) {
    if (_recorder) _ended(_recorder->finish(), settings);
}

void SessionRecording::_ended(const std::optional<std::filesystem::path>& file, const config::Settings& settings) {
    if (!file) return;
    auto& store = _recorder->store();
    const auto earlier = store.list();
    auto summary = index_session(store, *file, detector_settings(settings));
    if (!summary) return;
    if (auto note = compare_with_baseline(*summary, earlier, config::to_string(settings.language)); note && _note)
        _note(note->text, summary->game);
}

}  // namespace velmora::session
