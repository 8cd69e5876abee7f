#include "session/session_stats.hpp"

#include <algorithm>
#include <cmath>

#include "telemetry/exact_lows.hpp"

namespace velmora::session {
namespace {
bool usable(double v) { return std::isfinite(v) && v > 0; }

std::optional<double> mean_of(const Session& s, std::optional<double> telemetry::HardwareSnapshot::*field) {
    double sum = 0;
    long long n = 0;
    for (const auto& p : s.polls)
        if (auto v = p.*field; v && std::isfinite(*v)) {
            sum += *v;
            ++n;
        }
    if (n == 0) return std::nullopt;
    return sum / static_cast<double>(n);
}
}  // namespace

std::vector<double> session_frame_times(const Session& session) {
    std::vector<double> out;
    if (session.header.per_frame) {
        std::size_t n = 0;
        for (const auto& p : session.polls) n += p.frame_times_ms.size();
        out.reserve(n);
        for (const auto& p : session.polls)
            for (double ms : p.frame_times_ms)
                if (usable(ms)) out.push_back(ms);
        return out;
    }
    out.reserve(session.polls.size());
    for (const auto& p : session.polls) {
        if (p.frametime_ms && usable(*p.frametime_ms))
            out.push_back(*p.frametime_ms);
        else if (p.fps && usable(*p.fps))
            out.push_back(1000.0 / *p.fps);
    }
    return out;
}

std::optional<double> nearest_rank(const std::vector<double>& asc, double q) {
    if (asc.empty()) return std::nullopt;
    auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(asc.size())));
    rank = std::clamp<std::size_t>(rank, 1, asc.size());
    return asc[rank - 1];
}

SessionStats compute_stats(const Session& session, const std::vector<SessionEvent>& events) {
    SessionStats st;
    st.per_frame = session.header.per_frame;
    std::vector<double> ft = session_frame_times(session);
    if (st.per_frame) {
        double sum_ms = 0;
        for (double v : ft) sum_ms += v;
        st.duration_s = sum_ms / 1000.0;
        st.frames = static_cast<long long>(ft.size());
    } else if (session.polls.size() >= 2) {
        // Each poll stands for the time until the next; frames estimated from its FPS.
        double frames = 0;
        for (std::size_t i = 0; i + 1 < session.polls.size(); ++i) {
            const double dt = session.polls[i + 1].timestamp - session.polls[i].timestamp;
            if (dt > 0 && session.polls[i].fps && usable(*session.polls[i].fps)) {
                frames += *session.polls[i].fps * dt;
                st.duration_s += dt;
            }
        }
        st.frames = static_cast<long long>(std::llround(frames));
    }
    if (st.duration_s > 0 && st.frames > 0) st.avg_fps = static_cast<double>(st.frames) / st.duration_s;
    std::sort(ft.begin(), ft.end());
    st.lows = telemetry::exact_lows_of(ft);
    st.ft_p50_ms = nearest_rank(ft, 0.50);
    st.ft_p90_ms = nearest_rank(ft, 0.90);
    st.ft_p95_ms = nearest_rank(ft, 0.95);
    st.ft_p99_ms = nearest_rank(ft, 0.99);
    st.ft_p999_ms = nearest_rank(ft, 0.999);
    if (!ft.empty()) st.ft_max_ms = ft.back();
    for (const auto& e : events) {
        if (e.kind == "hitch") ++st.hitches;
        if (e.kind == "fps_drop") ++st.fps_drops;
    }
    if (st.duration_s > 0) st.hitches_per_hour = st.hitches / (st.duration_s / 3600.0);
    st.ping_ms = mean_of(session, &telemetry::HardwareSnapshot::ping_ms);
    st.packet_loss_pct = mean_of(session, &telemetry::HardwareSnapshot::packet_loss_pct);
    return st;
}

Histogram frame_time_histogram(const std::vector<double>& ft, double max_ms, int bins) {
    Histogram h;
    bins = std::max(bins, 1);
    max_ms = max_ms > 0 ? max_ms : 1.0;
    h.bin_ms = max_ms / bins;
    h.counts.assign(static_cast<std::size_t>(bins), 0);
    for (double v : ft) {
        if (!usable(v)) continue;
        auto i = static_cast<std::size_t>(v / h.bin_ms);
        h.counts[std::min(i, h.counts.size() - 1)]++;
    }
    return h;
}

}  // namespace velmora::session
