#pragma once
// When the collector's next poll starts. Polls keep to a fixed grid of
// interval steps from the first one, so the time a poll takes (a process
// walk at thousands of processes) does not stretch the interval; a poll that
// overran whole steps resumes at the next step of the grid instead of
// catching up with polls back to back.
#include <cmath>

namespace velmora::telemetry {

// `scheduled`: when the poll just done was due; `now`: the time it ended;
// both in s of the same monotonic clock; `interval` in s (> 0).
inline double next_poll_at(double scheduled, double now, double interval) {
    const double next = scheduled + interval;
    if (next > now) return next;
    const double missed = std::floor((now - scheduled) / interval);
    return scheduled + (missed + 1.0) * interval;
}

}  // namespace velmora::telemetry
