#pragma once
// One game session as the desktop notification sums it up: from the first
// poll in game to the last, with the FPS of every poll and the drops and
// hitches the detectors found. Plain C++, driven by the poll's own times.
#include <optional>
#include <string>
#include <vector>

#include "telemetry/snapshot.hpp"

namespace velmora::ui {

struct GameSessionSummary {
    std::string game;
    double duration_sec = 0.0;           // s, first to last poll in game
    std::optional<double> avg_fps;       // frames per second, mean over the polls
    std::optional<double> low_1pct_fps;  // frames per second: the probe's exact session low, else the 1st
                                         // percentile of the polls' FPS
    int drops = 0;                       // FPS drops detected
    int hitches = 0;                     // hitches detected
};

class GameSessionTracker {
public:
    // `end_grace_sec`: how long the game may be away before its session ends
    // (a loading screen below 10 FPS is not an end); `min_duration_sec`:
    // shorter sessions are not summed up.
    explicit GameSessionTracker(double end_grace_sec = 10.0, double min_duration_sec = 60.0);

    // One poll at `now` (s). Returns the summary of a session that ended with
    // it: the game gone for the grace time, or another game in its place.
    std::optional<GameSessionSummary> push(const telemetry::HardwareSnapshot& snapshot, bool in_game,
                                           const std::string& game, double now);
    void count_drop();
    void count_hitch();
    bool active() const { return _active; }

private:
    std::optional<GameSessionSummary> _finish();
    void _begin(const std::string& game, double now);

    double _end_grace_sec;
    double _min_duration_sec;
    bool _active = false;
    std::string _game;
    double _first = 0.0, _last = 0.0;  // s
    std::vector<double> _fps;          // frames per second, one per poll in game
    std::optional<double> _exact_low;  // frames per second
    int _drops = 0, _hitches = 0;
};

}  // namespace velmora::ui
