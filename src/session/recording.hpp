#pragma once
// Recorded sessions as the live session drives them: the recorder fed poll by
// poll with the in-game rule's verdict, each ended session indexed, and, once
// a game has enough earlier sessions, a note when the new one differs from
// that game's usual.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/settings.hpp"
#include "session/session_file.hpp"
#include "session/session_recorder.hpp"
#include "telemetry/snapshot.hpp"

namespace velmora::session {

// The recorder's options of the settings (recording on or off, the room all
// session files may take).
RecorderOptions recorder_options(const config::Settings& settings);

class SessionRecording {
public:
    // A baseline note to show and keep: its text and the game.
    using Note = std::function<void(const std::string& text, const std::string& game)>;
    // An empty folder records nothing.
    SessionRecording(std::filesystem::path folder, const config::Settings& settings, Note note);
    ~SessionRecording();
    SessionRecording(const SessionRecording&) = delete;
    SessionRecording& operator=(const SessionRecording&) = delete;

    void on_poll(const telemetry::HardwareSnapshot& snapshot, bool in_game, const std::string& game,
                 const config::Settings& settings);
    void on_event(const SessionEvent& event);
    // New settings: switching recording off ends the session being recorded.
    void apply(const config::Settings& settings);
    // Removes every recorded session but the one being written.
    void delete_all();
    // Ends the session being recorded (closing).
    void finish(const config::Settings& settings);

    const std::filesystem::path& folder() const { return _folder; }
    SessionRecorder* recorder() const { return _recorder.get(); }

private:
    void _ended(const std::optional<std::filesystem::path>& file, const config::Settings& settings);
    std::filesystem::path _folder;
    std::unique_ptr<SessionRecorder> _recorder;
    Note _note;
};

}  // namespace velmora::session
