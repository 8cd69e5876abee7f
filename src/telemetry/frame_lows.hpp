#pragma once
// 1 % and 0.1 % low frame rates over the most recent polled frame times.
#include <cstddef>
#include <deque>
#include <optional>

namespace velmora::telemetry {

struct FrameLowStats {
    std::optional<double> fps_1pct;          // frames per second, 1 % low
    std::optional<double> fps_01pct;         // frames per second, 0.1 % low
    std::optional<double> frametime_p99_ms;  // ms, the frame time behind fps_1pct
    int samples = 0;                         // frame times held
};

class FrameLowTracker {
public:
    explicit FrameLowTracker(int window = 300);
    // Adds one sample (the frame time, else 1000 / fps) and returns the stats.
    FrameLowStats push(std::optional<double> fps, std::optional<double> frametime_ms);
    FrameLowStats stats() const;
    std::size_t capacity() const { return _capacity; }

private:
    std::size_t _capacity;
    std::deque<double> _frametimes_ms;  // ms, oldest first, all > 0
};

}  // namespace velmora::telemetry
