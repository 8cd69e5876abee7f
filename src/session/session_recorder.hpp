#pragma once
// Records the game session while the in-game rule holds: every poll, with
// every frame time where the source has them, into the sessions folder.
// A session ends when the game changes, or when the rule has not held for
// `end_after_s` of poll time (a loading screen does not split a session).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "session/session_file.hpp"
#include "session/session_store.hpp"

namespace velmora::session {

struct RecorderOptions {
    bool enabled = true;
    std::uint64_t session_cap_bytes = 64ull << 20;  // bytes per session file
    std::uint64_t total_cap_bytes = 500ull << 20;   // bytes of all session files
    double end_after_s = 15.0;                      // s without the in-game rule that end a session
};

class SessionRecorder {
public:
    SessionRecorder(std::filesystem::path folder, RecorderOptions options);
    ~SessionRecorder();

    // One poll and the in-game rule's verdict for it. Returns the file of a
    // session that this poll ended (to be summarised by the caller).
    std::optional<std::filesystem::path> on_poll(const telemetry::HardwareSnapshot& poll, bool in_game,
                                                 const std::string& game);
    void on_event(const SessionEvent& event);
    // Ends the current session (program exit, recording switched off).
    std::optional<std::filesystem::path> finish();
    // New options; switching recording off ends the current session.
    std::optional<std::filesystem::path> set_options(RecorderOptions options);
    const RecorderOptions& options() const { return _options; }

    bool recording() const { return _writer != nullptr; }
    std::optional<std::filesystem::path> current_file() const;
    SessionStore& store() { return _store; }

private:
    std::optional<std::filesystem::path> _end();
    SessionStore _store;
    RecorderOptions _options;
    std::unique_ptr<SessionWriter> _writer;
    std::string _game;
    double _last_in_game = 0.0;  // s since the epoch, last poll under the rule
};

}  // namespace velmora::session
