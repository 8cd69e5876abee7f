#pragma once
// Computes ExactLows (snapshot.hpp): 1 % and 0.1 % lows from every rendered frame, for sources that see each
// frame (the frame probe, PresentMon). Two readings of "1 % low" are given,
// because tools disagree on the name:
//   percentile: 1000 / the 99th (99.9th) percentile frame time;
//   average:    1000 / the mean of the slowest 1 % (0.1 %) of frame times.
// The percentile index follows the per-poll lows: n − max(1, ⌊n / 100⌋) of
// the ascending frame times, so both trackers agree on the same frames.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "telemetry/snapshot.hpp"

namespace velmora::telemetry {

// Fewest frames for a figure: below these the slowest 1 % (0.1 %) is not one whole frame.
inline constexpr long long EXACT_LOWS_MIN_FRAMES_1PCT = 100;
inline constexpr long long EXACT_LOWS_MIN_FRAMES_01PCT = 1000;

// The lows of one list of frame times (ms, any order), computed exactly.
ExactLows exact_lows_of(std::vector<double> frame_times_ms);

class ExactLowsTracker {
public:
    // `window_ms`: the rolling window, as frame time (the most recent frames
    // whose times add up to at most this many ms).
    explicit ExactLowsTracker(double window_ms = 60000.0);

    // Adds frames in the order they were shown; values that are not finite and
    // positive are ignored.
    void add(std::span<const double> frame_times_ms);
    // Over the rolling window, exact.
    ExactLows window() const;
    // Over every frame since construction or reset(). Held as a histogram of
    // frame times with buckets 0.2 % wide, so a figure is within 0.2 % of the
    // exact one (exact when the frames of a bucket are equal).
    ExactLows session() const;
    void reset();

private:
    double _window_ms;
    std::deque<double> _recent;  // ms, oldest first
    double _recent_sum_ms = 0;
    std::vector<std::uint32_t> _counts;  // per bucket, frames
    std::vector<double> _sums_ms;        // per bucket, ms
    long long _session_frames = 0;
};

}  // namespace velmora::telemetry
