/*
 * Keeps recent hardware snapshots and reports an event when the newest frame rate falls far enough
 * below the average from a few seconds before. push stores and prunes first, then applies its
 * checks, so history keeps growing while the game loads or the cooldown runs. Snapshot timestamps
 * drive pruning and lookback, while the injected wall clock drives only the cooldown.
 */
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

FpsDropDetector::FpsDropDetector(FpsDropParams params, const common::Clock& clock)
    : _params(params), _clock(&clock) {}

// Stops at the first entry that is recent enough, so it relies on snapshots arriving in time
// order.
void FpsDropDetector::_prune(double now) {
    const double oldest_kept = now - _params.history_sec;
    while (!_buffer.empty() && _buffer.front().timestamp < oldest_kept) _buffer.pop_front();
}

// On a tie the entry met first in the buffer wins. The result points into _buffer, so it must not
// be kept past the next push.
const HardwareSnapshot* FpsDropDetector::_snapshot_near(double target_ts) const {
    const HardwareSnapshot* best = nullptr;
    double best_dist = 0.0;
    for (std::size_t i = 0; i < _buffer.size(); ++i) {
        const HardwareSnapshot& s = _buffer[i];
        if (!has_number(s.fps)) continue;
        const double dist = std::fabs(s.timestamp - target_ts);
        if (!std::isfinite(dist)) continue;
        if (best == nullptr || dist < best_dist) {
            best = &s;
            best_dist = dist;
        }
    }
    if (best == nullptr || best_dist > NEAREST_LIMIT_SEC) return nullptr;
    return best;
}

std::optional<double> FpsDropDetector::_avg_fps_window(double t0, double t1) const {
    double sum = 0.0;
    int count = 0;
    for (std::size_t i = 0; i < _buffer.size(); ++i) {
        const HardwareSnapshot& s = _buffer[i];
        if (!has_number(s.fps) || *s.fps == 0.0) continue;
        if (s.timestamp < t0 || s.timestamp > t1) continue;
        sum += *s.fps;
        ++count;
    }
    if (count == 0) return std::nullopt;
    return sum / count;
}

std::optional<FpsDropEvent> FpsDropDetector::push(const HardwareSnapshot& snap) {
    const double t = snap.timestamp;
    // A poll without a usable time cannot be placed in the window; keeping it
    // would also block pruning by time.
    if (!std::isfinite(t)) return std::nullopt;

    _buffer.push_back(snap);
    _prune(t);

    if (!has_number(snap.fps) || *snap.fps < MIN_CURRENT_FPS) return std::nullopt;
    if (!snap.fps_ok) return std::nullopt;

    const double now = _clock->wall();
    if (now - _last_event_wall < _params.cooldown_sec) return std::nullopt;

    const HardwareSnapshot* before = _snapshot_near(t - _params.lookback_sec);
    if (before == nullptr || *before->fps < _params.min_baseline_fps) return std::nullopt;

    // With the defaults and t = 100 the window is 94.0 to 96.5. A lone sample at 97 lies outside
    // it but within 2 s of the target 96, so its own FPS becomes the baseline.
    const double baseline =
        _avg_fps_window(t - _params.lookback_sec - 2.0, t - _params.lookback_sec + 0.5).value_or(*before->fps);
    if (baseline < _params.min_baseline_fps) return std::nullopt;

    const double drop = (baseline - *snap.fps) / baseline;
    // Baseline 100 and current 60 give 0.4, which passes the default 0.3; the negated form also
    // rejects NaN.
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
