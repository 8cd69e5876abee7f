#include "network/ping_test.hpp"
#include "common/log.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

namespace velmora::network {
namespace {

double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

int clamp_size(double size) {
    const double s = finite_or(size, 64.0);
    return static_cast<int>(std::clamp(std::trunc(s), 16.0, 65500.0));
}

void real_sleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace

const std::vector<PingServer>& ping_servers() {
    static const std::vector<PingServer> servers = {
        {"Cloudflare", "1.1.1.1"},     {"Google DNS", "8.8.8.8"},        {"Quad9", "9.9.9.9"},
        {"OpenDNS", "208.67.222.222"}, {"Cloudflare BR-ish", "1.0.0.1"},
    };
    return servers;
}

const std::vector<std::pair<std::string, PingPreset>>& ping_presets() {
    static const std::vector<std::pair<std::string, PingPreset>> presets = {
        {"default", {64, 5, 10, 100}},  {"competitive", {64, 15, 10, 80}}, {"overwatch_like", {220, 15, 10, 200}},
        {"stress", {512, 20, 20, 150}}, {"quick", {32, 10, 5, 100}},
    };
    return presets;
}

std::optional<PingPreset> find_ping_preset(const std::string& key) {
    for (const auto& [k, p] : ping_presets()) {
        if (k == key) return p;
    }
    return std::nullopt;
}

PingPlan estimate_ping_plan(double packet_size, double frequency, double duration_sec) {
    const double freq = std::max(0.5, finite_or(frequency, 0.5));
    const double duration = std::max(1.0, finite_or(duration_sec, 1.0));
    const int size = clamp_size(packet_size);
    PingPlan plan;
    // nearbyint rounds half to even in the default rounding mode.
    const double product = std::min(freq * duration, 1e9);
    plan.total = std::max(1, static_cast<int>(std::nearbyint(product)));
    plan.data_kb = static_cast<double>(plan.total) * size / 1024.0;
    return plan;
}

AdvancedPingResult run_advanced_ping_test(const AdvancedPingOptions& options, const PingTestEnvironment& env) {
    const common::Clock& clock = env.clock ? *env.clock : common::system_clock();
    const auto sleep = env.sleep ? env.sleep : std::function<void(double)>(real_sleep);
    const Pinger pinger = env.pinger ? env.pinger : system_pinger();
    const auto report = [&](const std::string& key, double fraction) {
        if (!options.on_progress) return;
        options.on_progress(key, std::clamp(finite_or(fraction, 0.0), 0.0, 1.0));
    };

    const double started = clock.monotonic();
    AdvancedPingResult r;
    r.host = options.host;
    r.host_label = options.host_label.empty() ? options.host : options.host_label;
    try {
        r.packet_size = clamp_size(options.packet_size);
        r.frequency = std::clamp(finite_or(options.frequency, 5.0), 0.5, 30.0);
        const double duration = std::clamp(finite_or(options.duration_sec, 10.0), 1.0, 120.0);
        r.acceptable_delay_ms = std::max(1.0, finite_or(options.acceptable_delay_ms, 100.0));
        r.warmup_sec = std::max(0.0, finite_or(options.warmup_sec, 0.0));
        const double interval = 1.0 / r.frequency;
        const double timeout = std::clamp(r.acceptable_delay_ms / 1000.0 + 1.0, 1.0, 5.0);

        if (r.warmup_sec > 0) {
            report("warmup", 0.02);
            const double warm_end = clock.monotonic() + r.warmup_sec;
            while (clock.monotonic() < warm_end) {
                pinger(options.host, timeout, r.packet_size);
                sleep(std::min(0.25, interval));
            }
        }

        const PingPlan plan = estimate_ping_plan(r.packet_size, r.frequency, duration);
        const int cap = plan.total + static_cast<int>(2 * r.frequency);
        const double window_start = clock.monotonic();
        const double window_end = window_start + duration;
        std::vector<double> times;
        int sent = 0;
        int high = 0;
        while (clock.monotonic() < window_end) {
            const double loop_start = clock.monotonic();
            ++sent;
            const PingReply reply = pinger(options.host, timeout, r.packet_size);
            if (reply.ok && reply.time_ms) {
                times.push_back(*reply.time_ms);
                if (*reply.time_ms > r.acceptable_delay_ms) ++high;
            }
            report("ping", 0.05 + 0.9 * std::min(1.0, (clock.monotonic() - window_start) / duration));
            // A pause that would reach the window's end is skipped, so the
            // last interval's pings go back to back until the window ends
            // or the cap below is reached.
            const double now = clock.monotonic();
            const double rest = interval - (now - loop_start);
            if (rest > 0 && now + rest < window_end) sleep(rest);
            if (sent >= cap) break;
        }

        r.ping_sent = sent;
        r.ping_received = static_cast<int>(times.size());
        r.packet_loss_pct = sent > 0 ? 100.0 * (sent - r.ping_received) / sent : 0.0;
        r.high_latency_count = high;
        r.high_latency_pct = r.ping_received > 0 ? 100.0 * high / r.ping_received : 0.0;
        r.data_kb = static_cast<double>(sent) * r.packet_size / 1024.0;
        if (!times.empty()) {
            double total = 0.0;
            for (double t : times) total += t;
            r.ping_ms = total / static_cast<double>(times.size());
            r.ping_min_ms = *std::min_element(times.begin(), times.end());
            r.ping_max_ms = *std::max_element(times.begin(), times.end());
            double diffs = 0.0;
            for (std::size_t i = 1; i < times.size(); ++i) diffs += std::fabs(times[i] - times[i - 1]);
            r.jitter_ms = times.size() > 1 ? diffs / static_cast<double>(times.size() - 1) : 0.0;
        }
        report("done", 1.0);
    } catch (const std::exception& e) {
        r.error = e.what();
    } catch (...) {
        common::log_caught("ping_test run_advanced_ping_test");
        r.error = "unexpected error";
    }
    r.duration_sec = clock.monotonic() - started;
    return r;
}

}  // namespace velmora::network
