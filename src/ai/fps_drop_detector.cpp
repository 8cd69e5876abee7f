#include "ai/fps_drop_detector.hpp"

#include <cmath>

#include "common/format.hpp"

namespace velmora::ai {

using common::has_number;
using telemetry::HardwareSnapshot;

namespace {
// Farther than this from the target, a sample says nothing about "before".
constexpr double NEAREST_LIMIT_SEC = 2.0;  // s
constexpr double MIN_CURRENT_FPS = 10.0;   // FPS; below it the game is loading or paused
}  // namespace

FpsDropDetector::FpsDropDetector(FpsDropParams params, const common::Clock& clock) : _params(params), _clock(&clock) {}

std::optional<double> FpsDropDetector::_avg_fps_window(double t0, double t1) const {
    double sum = 0.0;
    int count = 0;
    _buffer.for_each_between(t0, t1, [&](const HardwareSnapshot& s) {
        if (!has_number(s.fps) || *s.fps == 0.0) return;
        sum += *s.fps;
        ++count;
    });
    if (count == 0) return std::nullopt;
    return sum / count;
}

std::optional<FpsDropEvent> FpsDropDetector::push(const HardwareSnapshot& snap) {
    const double t = snap.timestamp;
    // A poll without a usable time cannot be placed in the window; keeping it
    // would also block pruning by time.
    if (!std::isfinite(t)) return std::nullopt;

    _buffer.push_and_prune(snap, _params.history_sec);

    if (!has_number(snap.fps) || *snap.fps < MIN_CURRENT_FPS) return std::nullopt;
    if (!snap.fps_ok) return std::nullopt;

    const double now = _clock->wall();
    if (now - _last_event_wall < _params.cooldown_sec) return std::nullopt;

    const HardwareSnapshot* before = _buffer.nearest(t - _params.lookback_sec, NEAREST_LIMIT_SEC,
                                                     [](const HardwareSnapshot& s) { return has_number(s.fps); });
    if (before == nullptr || *before->fps < _params.min_baseline_fps) return std::nullopt;

    const double baseline =
        _avg_fps_window(t - _params.lookback_sec - 2.0, t - _params.lookback_sec + 0.5).value_or(*before->fps);
    if (baseline < _params.min_baseline_fps) return std::nullopt;

    const double drop = (baseline - *snap.fps) / baseline;
    if (!(drop >= _params.drop_ratio)) return std::nullopt;

    _last_event_wall = now;
    FpsDropEvent ev;
    ev.before = *before;
    ev.during = snap;
    ev.baseline_fps = baseline;
    ev.drop_pct = drop * 100.0;
    ev.detected_at = t;
    return ev;
}

}  // namespace velmora::ai
