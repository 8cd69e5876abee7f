#pragma once
// The internet speed test: a ping burst, a timed download of about 10 MB
// from the first test server that works, and a best-effort timed upload of
// 2,000,000 bytes. Bodies are counted, never stored.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "network/network_monitor.hpp"
#include "network/ping_test.hpp"
#include "common/clock.hpp"
#include "platform/http.hpp"

namespace velmora::network {

struct SpeedTestResult {
    std::optional<double> download_mbps;    // Mbit/s (10^6 bits)
    std::optional<double> upload_mbps;      // Mbit/s
    std::optional<double> ping_ms;          // ms, mean round trip
    std::optional<double> packet_loss_pct;  // %
    int ping_sent = 0;
    int ping_received = 0;
    std::optional<std::string> error;  // absent on success
    double duration_sec = 0.0;         // s, wall time of the whole run
    std::string download_server;       // host name; "" when none served
    std::string upload_server;         // host name; "" when none served
};

// One test server: the host name reported, the address fetched, and the
// headers it gets beside the common ones.
struct SpeedTestServer {
    std::string host;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The server tables: configuration data that tests replace with loopback servers.
struct SpeedTestServers {
    std::vector<SpeedTestServer> download;  // tried in order
    std::vector<SpeedTestServer> upload;    // tried in order
};
// Cloudflare, OVH, thinkbroadband (IPv4, plain HTTP), Hetzner; upload to Cloudflare.
SpeedTestServers default_speed_test_servers();

// Sent with every transfer (a browser's User-Agent, Accept, Accept-Language,
// "Connection: close").
const std::vector<std::pair<std::string, std::string>>& speed_test_common_headers();

constexpr std::size_t UPLOAD_BYTES = 2'000'000;      // bytes of ASCII "0"
constexpr std::size_t MIN_DOWNLOAD_BYTES = 100'000;  // bytes; fewer is a failed download

struct SpeedTestConfig {
    SpeedTestServers servers = default_speed_test_servers();
    double timeout_sec = 45.0;             // s, on the connection and on each read
    platform::HttpClient* http = nullptr;  // null: the platform's client
    Pinger pinger;                         // empty: the system ping
    const common::Clock* clock = nullptr;  // null: the system clock
};

// The outcome of one transfer: the speed, or why it failed.
struct TransferOutcome {
    std::optional<double> mbps;  // Mbit/s
    std::size_t bytes = 0;       // body bytes counted
    std::string failure;         // empty on success
};
TransferOutcome download_one(const SpeedTestServer& server, const SpeedTestConfig& config);
TransferOutcome upload_one(const SpeedTestServer& server, const SpeedTestConfig& config);

// Phase keys "ping", "download", "upload", "done". Blocks; never throws.
SpeedTestResult run_speed_test(const std::string& ping_host = "1.1.1.1", int ping_count = 20,
                               const ProgressFn& on_progress = {}, const SpeedTestConfig& config = {});

// Only the ping fields: max(1, count) pings of 2 s timeout. Never throws.
SpeedTestResult run_ping_tool(const std::string& host = "1.1.1.1", int count = 30, const ProgressFn& on_progress = {},
                              const SpeedTestConfig& config = {});

}  // namespace velmora::network
