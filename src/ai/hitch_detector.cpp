#include "ai/hitch_detector.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/format.hpp"

namespace velmora::ai {

using common::has_number;
using telemetry::HardwareSnapshot;

namespace {
constexpr double NEAREST_LIMIT_SEC = 2.0;     // s
constexpr double MIN_CURRENT_FPS = 10.0;      // FPS; below it the game is loading or paused
constexpr double BASELINE_END_GAP_SEC = 0.4;  // s; keeps the spike out of its own baseline
}  // namespace

HitchDetector::HitchDetector(HitchParams params, const common::Clock& clock) : _params(params), _clock(&clock) {}

std::optional<double> HitchDetector::_median_ft_window(double t0, double t1) const {
    std::array<double, BUFFER_SIZE> values;
    std::size_t n = 0;
    _buffer.for_each_between(t0, t1, [&](const HardwareSnapshot& s) {
        if (has_number(s.frametime_ms) && *s.frametime_ms > 0.0) values[n++] = *s.frametime_ms;
    });
    if (n == 0 || static_cast<long long>(n) < _params.min_samples) return std::nullopt;
    std::sort(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
    if (n % 2 == 1) return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::optional<HitchEvent> HitchDetector::push(const HardwareSnapshot& snap) {
    const double t = snap.timestamp;
    // A poll without a usable time cannot be placed in the window; keeping it
    // would also block pruning by time.
    if (!std::isfinite(t)) return std::nullopt;

    _buffer.push_and_prune(snap, _params.history_sec);

    if (!has_number(snap.frametime_ms) || !(*snap.frametime_ms > 0.0)) return std::nullopt;
    // Where every frame is seen, the slowest one since the last poll: a
    // freeze inside a poll is a hitch, not a slightly higher average.
    const double ft = has_number(snap.frametime_max_ms) && *snap.frametime_max_ms > *snap.frametime_ms
                          ? *snap.frametime_max_ms
                          : *snap.frametime_ms;
    if (has_number(snap.fps) && *snap.fps < MIN_CURRENT_FPS) return std::nullopt;
    if (!snap.fps_ok) return std::nullopt;

    const double now = _clock->wall();
    if (now - _last_event_wall < _params.cooldown_sec) return std::nullopt;

    const auto baseline =
        _median_ft_window(t - _params.lookback_sec - _params.baseline_window_sec, t - BASELINE_END_GAP_SEC);
    if (!baseline || *baseline < _params.min_baseline_ft_ms) return std::nullopt;

    const double threshold = std::max(_params.abs_spike_ms, *baseline * _params.spike_ratio);
    if (ft < threshold) return std::nullopt;

    const HardwareSnapshot* before =
        _buffer.nearest(t - _params.lookback_sec, NEAREST_LIMIT_SEC,
                        [](const HardwareSnapshot& s) { return has_number(s.frametime_ms) || has_number(s.fps); });

    _last_event_wall = now;
    HitchEvent ev;
    ev.before = before != nullptr ? *before : snap;
    ev.during = snap;
    ev.baseline_ft_ms = *baseline;
    ev.spike_ft_ms = ft;
    ev.spike_ratio = *baseline > 0.0 ? ft / *baseline : 0.0;
    ev.detected_at = t;
    return ev;
}

}  // namespace velmora::ai
