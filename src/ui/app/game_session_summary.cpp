#include "ui/app/game_session_summary.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velmora::ui {

GameSessionTracker::GameSessionTracker(double end_grace_sec, double min_duration_sec)
    : _end_grace_sec(end_grace_sec), _min_duration_sec(min_duration_sec) {}

void GameSessionTracker::_begin(const std::string& game, double now) {
    _active = true;
    _game = game;
    _first = _last = now;
    _fps.clear();
    _exact_low.reset();
    _drops = _hitches = 0;
}

std::optional<GameSessionSummary> GameSessionTracker::_finish() {
    _active = false;
    if (_last - _first < _min_duration_sec || _fps.empty()) return std::nullopt;
    GameSessionSummary s;
    s.game = _game;
    s.duration_sec = _last - _first;
    s.avg_fps = std::accumulate(_fps.begin(), _fps.end(), 0.0) / static_cast<double>(_fps.size());
    if (_exact_low) {
        s.low_1pct_fps = _exact_low;
    } else {
        std::vector<double> sorted = _fps;
        std::sort(sorted.begin(), sorted.end());
        s.low_1pct_fps = sorted[static_cast<std::size_t>(std::floor(0.01 * static_cast<double>(sorted.size() - 1)))];
    }
    s.drops = _drops;
    s.hitches = _hitches;
    return s;
}

std::optional<GameSessionSummary> GameSessionTracker::push(const telemetry::HardwareSnapshot& snapshot, bool in_game,
                                                           const std::string& game, double now) {
    std::optional<GameSessionSummary> ended;
    if (_active && in_game && game != _game) ended = _finish();
    if (_active && !in_game) {
        if (now - _last >= _end_grace_sec) ended = _finish();
        return ended;
    }
    if (!in_game) return ended;
    if (!_active) _begin(game, now);
    _last = now;
    if (snapshot.fps && std::isfinite(*snapshot.fps)) _fps.push_back(*snapshot.fps);
    if (snapshot.lows_session.fps_1pct_percentile) _exact_low = snapshot.lows_session.fps_1pct_percentile;
    return ended;
}

void GameSessionTracker::count_drop() {
    if (_active) ++_drops;
}

void GameSessionTracker::count_hitch() {
    if (_active) ++_hitches;
}

}  // namespace velmora::ui
