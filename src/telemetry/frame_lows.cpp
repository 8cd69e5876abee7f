#include "telemetry/frame_lows.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::telemetry {

FrameLowTracker::FrameLowTracker(int window) : _capacity(static_cast<std::size_t>(std::max(50, window))) {}

FrameLowStats FrameLowTracker::push(std::optional<double> fps, std::optional<double> frametime_ms) {
    std::optional<double> ft = frametime_ms;
    if (!ft && fps && *fps > 0) ft = 1000.0 / *fps;
    // NaN and infinities fail these comparisons and are never stored.
    if (ft && *ft > 0 && std::isfinite(*ft)) {
        if (_frametimes_ms.size() >= _capacity) _frametimes_ms.pop_front();
        _frametimes_ms.push_back(*ft);
    }
    return stats();
}

FrameLowStats FrameLowTracker::stats() const {
    FrameLowStats out;
    const auto n = static_cast<long long>(_frametimes_ms.size());
    out.samples = static_cast<int>(n);
    if (n < 20) return out;
    std::vector<double> sorted(_frametimes_ms.begin(), _frametimes_ms.end());
    std::sort(sorted.begin(), sorted.end());
    auto index = [n](long long per) {
        long long i = n - std::max(1LL, n / per);
        return static_cast<std::size_t>(std::clamp(i, 0LL, n - 1));
    };
    const double p99 = sorted[index(100)];
    const double p999 = sorted[index(1000)];
    out.fps_1pct = 1000.0 / p99;
    out.fps_01pct = 1000.0 / p999;
    out.frametime_p99_ms = p99;
    return out;
}

}  // namespace velmora::telemetry
