#pragma once
// The advanced ping test: single pings in a timed loop at a chosen rate and
// payload, with average, minimum, maximum, jitter, loss and the share of
// replies over a latency threshold.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "network/network_monitor.hpp"
#include "common/clock.hpp"

namespace velmora::network {

struct PingServer {
    std::string name;
    std::string address;
};
// "Cloudflare" 1.1.1.1, "Google DNS" 8.8.8.8, "Quad9" 9.9.9.9, "OpenDNS"
// 208.67.222.222, "Cloudflare BR-ish" 1.0.0.1, in this order.
const std::vector<PingServer>& ping_servers();

struct PingPreset {
    int packet = 64;         // bytes of payload
    double freq = 5.0;       // pings per second
    double duration = 10.0;  // s
    double delay = 100.0;    // ms, acceptable delay
};
// "default", "competitive", "overwatch_like", "stress", "quick", in this order.
const std::vector<std::pair<std::string, PingPreset>>& ping_presets();
std::optional<PingPreset> find_ping_preset(const std::string& key);

struct PingPlan {
    int total = 1;         // pings
    double data_kb = 0.0;  // KiB of payload
};
PingPlan estimate_ping_plan(double packet_size, double frequency, double duration_sec);

struct AdvancedPingResult {
    std::optional<double> ping_ms;           // ms, mean
    std::optional<double> ping_min_ms;       // ms
    std::optional<double> ping_max_ms;       // ms
    std::optional<double> jitter_ms;         // ms, mean absolute difference of consecutive replies
    std::optional<double> packet_loss_pct;   // %, 0 to 100
    std::optional<double> high_latency_pct;  // %, of the replies
    int high_latency_count = 0;
    int ping_sent = 0;
    int ping_received = 0;
    int packet_size = 32;                // bytes, as used
    double frequency = 5.0;              // pings per second, as used
    double duration_sec = 0.0;           // s, wall time of the whole run, warm-up included
    double acceptable_delay_ms = 100.0;  // ms, as used
    std::string host;
    std::string host_label;
    double data_kb = 0.0;              // KiB of payload sent
    double warmup_sec = 0.0;           // s
    std::optional<std::string> error;  // absent on success
};

// A phase key ("warmup", "ping", "done", …) and a fraction 0…1.
using ProgressFn = std::function<void(const std::string& key, double fraction)>;

struct AdvancedPingOptions {
    std::string host = "1.1.1.1";
    std::string host_label;              // the host when empty
    double packet_size = 64;             // bytes
    double frequency = 5.0;              // pings per second
    double duration_sec = 10.0;          // s
    double acceptable_delay_ms = 100.0;  // ms
    double warmup_sec = 0.0;             // s
    ProgressFn on_progress;
};

// What the test runs on; tests hand in a scripted pinger and a manual clock
// whose sleep only moves the clock.
struct PingTestEnvironment {
    Pinger pinger;                              // empty: the system ping
    const common::Clock* clock = nullptr;       // null: the system clock
    std::function<void(double seconds)> sleep;  // empty: a real sleep
};

// Blocks for the whole test; never throws.
AdvancedPingResult run_advanced_ping_test(const AdvancedPingOptions& options = {}, const PingTestEnvironment& env = {});

}  // namespace velmora::network
