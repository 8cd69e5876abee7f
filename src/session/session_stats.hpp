#pragma once
// The statistics of a whole run: what frame-time tools report for a benchmark.
#include <array>
#include <optional>
#include <vector>

#include "session/session_file.hpp"
#include "telemetry/snapshot.hpp"

namespace velmora::session {

struct SessionStats {
    bool per_frame = false;         // from every frame (else from one value per poll, an estimate)
    double duration_s = 0.0;        // s: the frames' summed times, else first to last poll
    long long frames = 0;           // frames shown (per poll: estimated from FPS × time)
    std::optional<double> avg_fps;  // frames per second: frames ÷ duration
    telemetry::ExactLows lows;      // 1 % / 0.1 % lows, percentile and average-of-slowest, FPS
    std::optional<double> ft_p50_ms, ft_p90_ms, ft_p95_ms, ft_p99_ms, ft_p999_ms;  // ms
    std::optional<double> ft_max_ms;                                               // ms
    int fps_drops = 0;
    int hitches = 0;
    std::optional<double> hitches_per_hour;  // hitches ÷ duration in hours
    std::optional<double> ping_ms;           // ms, mean over polls with a ping
    std::optional<double> packet_loss_pct;   // %, mean over polls with a value
};

// Every frame time of the session in order (ms), or for a session without
// frames one frame time per poll (1000 ÷ FPS when the poll has no frame time).
std::vector<double> session_frame_times(const Session& session);

SessionStats compute_stats(const Session& session, const std::vector<SessionEvent>& events);

// Value at fraction q (0…1) of an ascending list: the nearest-rank percentile.
std::optional<double> nearest_rank(const std::vector<double>& ascending, double q);

// A frame-time histogram: `bins` equal bins from 0 to `max_ms` (slower frames
// count in the last bin).
struct Histogram {
    double bin_ms = 1.0;            // ms per bin
    std::vector<long long> counts;  // frames per bin
};
Histogram frame_time_histogram(const std::vector<double>& frame_times_ms, double max_ms, int bins);

}  // namespace velmora::session
