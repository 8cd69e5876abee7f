#pragma once
// The window's side of recorded sessions, kept apart from the controller so
// that it moves into the session controller in one piece: the recorder driven
// by the in-game rule, the session's end (summary, per-game baseline note),
// and the live graph's event markers and remembered preferences.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/settings.hpp"
#include "session/baseline.hpp"
#include "session/session_recorder.hpp"
#include "telemetry/snapshot.hpp"
#include "ui/widgets/live_graph_card.hpp"

namespace velmora::ui {

// Recorder options from the settings (recording on, storage cap).
session::RecorderOptions recorder_options(const config::Settings& settings);
LiveGraphPrefs live_graph_prefs(const config::Settings& settings);
void store_live_graph_prefs(config::Settings& settings, const LiveGraphPrefs& prefs);

class SessionHook {
public:
    // `note`: a baseline note to show and keep (text, game).
    SessionHook(std::filesystem::path folder, const config::Settings& settings,
                std::function<void(const std::string& text, const std::string& game)> note);
    ~SessionHook();

    void on_poll(const telemetry::HardwareSnapshot& snap, bool in_game, const std::string& game,
                 const config::Settings& settings, const std::string& lang);
    void on_event(const session::SessionEvent& event);
    void apply_config(const config::Settings& settings, const std::string& lang);
    void delete_all();
    void finish(const config::Settings& settings, const std::string& lang);

    const std::filesystem::path& folder() const { return _folder; }
    session::SessionRecorder* recorder() const { return _recorder.get(); }

private:
    void _ended(const std::optional<std::filesystem::path>& file, const config::Settings& settings,
                const std::string& lang);
    std::filesystem::path _folder;
    std::unique_ptr<session::SessionRecorder> _recorder;
    std::function<void(const std::string&, const std::string&)> _note;
};

}  // namespace velmora::ui
