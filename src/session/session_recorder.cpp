#include "session/session_recorder.hpp"

#include <algorithm>

namespace velmora::session {
namespace fs = std::filesystem;

SessionRecorder::SessionRecorder(fs::path folder, RecorderOptions options)
    : _store(std::move(folder)), _options(options) {}

SessionRecorder::~SessionRecorder() { finish(); }

std::optional<fs::path> SessionRecorder::current_file() const {
    if (!_writer) return std::nullopt;
    return _writer->path();
}

std::optional<fs::path> SessionRecorder::_end() {
    if (!_writer) return std::nullopt;
    _writer->finish(_last_in_game);
    fs::path done = _writer->path();
    _writer.reset();
    _store.enforce_total_cap(_options.total_cap_bytes);
    return done;
}

std::optional<fs::path> SessionRecorder::on_poll(const telemetry::HardwareSnapshot& poll, bool in_game,
                                                 const std::string& game) {
    std::optional<fs::path> ended;
    if (_writer && ((in_game && game != _game) || (!in_game && poll.timestamp - _last_in_game > _options.end_after_s)))
        ended = _end();
    if (!in_game || !_options.enabled) return ended;
    if (!_writer) {
        // Room for the new session first, so the total stays under its cap.
        const auto session_cap = std::min(_options.session_cap_bytes, _options.total_cap_bytes);
        _store.enforce_total_cap(_options.total_cap_bytes - session_cap);
        SessionHeader header;
        header.game = game;
        header.started_at = poll.timestamp;
        header.per_frame = !poll.frame_times_ms.empty() || poll.fps_source == telemetry::FpsSource::FRAME_PROBE ||
                           poll.fps_source == telemetry::FpsSource::PRESENTMON;
        auto writer = std::make_unique<SessionWriter>(_store.new_file(poll.timestamp), header, session_cap);
        if (!writer->ok()) return ended;  // logged by the writer; the next poll tries again
        _writer = std::move(writer);
        _game = game;
    }
    _last_in_game = poll.timestamp;
    _writer->add_poll(poll);
    return ended;
}

void SessionRecorder::on_event(const SessionEvent& event) {
    if (_writer) _writer->add_event(event);
}

std::optional<fs::path> SessionRecorder::finish() { return _end(); }

std::optional<fs::path> SessionRecorder::set_options(RecorderOptions options) {
    _options = options;
    if (!_options.enabled) return _end();
    return std::nullopt;
}

}  // namespace velmora::session
