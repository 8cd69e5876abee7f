#include "telemetry/exact_lows.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::telemetry {
namespace {

// Session histogram: bucket i holds frame times in [MIN·G^i, MIN·G^(i+1)).
constexpr double HIST_MIN_MS = 0.01;     // ms; faster frames go to the first bucket
constexpr double HIST_MAX_MS = 60000.0;  // ms; slower frames go to the last bucket
constexpr double HIST_GROWTH = 1.002;    // bucket width, 0.2 %
const std::size_t HIST_BUCKETS =
    static_cast<std::size_t>(std::ceil(std::log(HIST_MAX_MS / HIST_MIN_MS) / std::log(HIST_GROWTH))) + 1;

std::size_t bucket_of(double ms) {
    if (ms <= HIST_MIN_MS) return 0;
    const double i = std::floor(std::log(ms / HIST_MIN_MS) / std::log(HIST_GROWTH));
    return std::min(static_cast<std::size_t>(i), HIST_BUCKETS - 1);
}

bool usable(double ms) { return std::isfinite(ms) && ms > 0; }

// How many of the slowest frames make up the slowest 1 / `per` of n.
long long slowest_count(long long n, long long per) { return std::max(1LL, n / per); }

}  // namespace

ExactLows exact_lows_of(std::vector<double> ft) {
    std::erase_if(ft, [](double v) { return !usable(v); });
    ExactLows out;
    const auto n = static_cast<long long>(ft.size());
    out.frames = n;
    if (n < EXACT_LOWS_MIN_FRAMES_1PCT) return out;
    // The slowest k frames sit at the end of [first, ft.end()) afterwards, the
    // smallest of them first; returns their mean.
    auto tail = [&](std::vector<double>::iterator first, long long k) {
        auto cut = ft.end() - k;
        std::nth_element(first, cut, ft.end());
        double sum = 0;
        for (auto it = cut; it != ft.end(); ++it) sum += *it;
        return sum / static_cast<double>(k);
    };
    const long long k1 = slowest_count(n, 100);
    const double mean1 = tail(ft.begin(), k1);
    out.fps_1pct_percentile = 1000.0 / *(ft.end() - k1);
    out.fps_1pct_average = 1000.0 / mean1;
    if (n < EXACT_LOWS_MIN_FRAMES_01PCT) return out;
    // The slowest 0.1 % lie inside the slowest 1 %: only that tail is searched.
    const long long k01 = slowest_count(n, 1000);
    const double mean01 = tail(ft.end() - k1, k01);
    out.fps_01pct_percentile = 1000.0 / *(ft.end() - k01);
    out.fps_01pct_average = 1000.0 / mean01;
    return out;
}

ExactLowsTracker::ExactLowsTracker(double window_ms)
    : _window_ms(window_ms), _counts(HIST_BUCKETS, 0), _sums_ms(HIST_BUCKETS, 0.0) {}

void ExactLowsTracker::add(std::span<const double> frame_times_ms) {
    for (double ms : frame_times_ms) {
        if (!usable(ms)) continue;
        _recent.push_back(ms);
        _recent_sum_ms += ms;
        const std::size_t b = bucket_of(ms);
        ++_counts[b];
        _sums_ms[b] += ms;
        ++_session_frames;
    }
    while (!_recent.empty() && _recent_sum_ms > _window_ms) {
        _recent_sum_ms -= _recent.front();
        _recent.pop_front();
    }
    if (_recent.empty()) _recent_sum_ms = 0;  // no drift left behind by the subtractions
}

ExactLows ExactLowsTracker::window() const {
    return exact_lows_of(std::vector<double>(_recent.begin(), _recent.end()));
}

ExactLows ExactLowsTracker::session() const {
    ExactLows out;
    const long long n = _session_frames;
    out.frames = n;
    auto fill = [&](long long per, long long min_frames, std::optional<double>& pct, std::optional<double>& avg) {
        if (n < min_frames) return;
        const long long k = slowest_count(n, per);
        long long taken = 0;
        double sum = 0;
        double smallest = 0;  // ms, mean of the bucket holding the k-th slowest frame
        for (std::size_t b = HIST_BUCKETS; b-- > 0 && taken < k;) {
            if (_counts[b] == 0) continue;
            const double mean = _sums_ms[b] / _counts[b];
            const long long use = std::min<long long>(_counts[b], k - taken);
            sum += use == _counts[b] ? _sums_ms[b] : mean * static_cast<double>(use);
            taken += use;
            smallest = mean;
        }
        if (taken < k || smallest <= 0) return;
        pct = 1000.0 / smallest;
        avg = 1000.0 / (sum / static_cast<double>(k));
    };
    fill(100, EXACT_LOWS_MIN_FRAMES_1PCT, out.fps_1pct_percentile, out.fps_1pct_average);
    fill(1000, EXACT_LOWS_MIN_FRAMES_01PCT, out.fps_01pct_percentile, out.fps_01pct_average);
    return out;
}

void ExactLowsTracker::reset() {
    _recent.clear();
    _recent_sum_ms = 0;
    std::fill(_counts.begin(), _counts.end(), 0u);
    std::fill(_sums_ms.begin(), _sums_ms.end(), 0.0);
    _session_frames = 0;
}

}  // namespace velmora::telemetry
