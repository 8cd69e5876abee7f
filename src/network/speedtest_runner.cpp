#include "network/speedtest_runner.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <stdexcept>

#include "common/text.hpp"
#include "common/log.hpp"

namespace velmora::network {
namespace {

constexpr double kMinElapsed = 0.001;  // s

const std::string kCloudflareOrigin = "https://speed.cloudflare.com";

platform::HttpClient& client_of(const SpeedTestConfig& config) {
    return config.http ? *config.http : platform::default_http_client();
}

const common::Clock& clock_of(const SpeedTestConfig& config) {
    return config.clock ? *config.clock : common::system_clock();
}

// One test run: its progress reports clamped to 0..1, anything it throws
// kept as the result's error, and the time it took as its duration.
SpeedTestResult measured_run(const SpeedTestConfig& config, const ProgressFn& on_progress,
                             const std::function<void(SpeedTestResult&, const ProgressFn&)>& body) {
    const common::Clock& clock = clock_of(config);
    const double started = clock.monotonic();
    SpeedTestResult r;
    const ProgressFn report = [&](const std::string& key, double fraction) {
        if (on_progress) on_progress(key, std::clamp(fraction, 0.0, 1.0));
    };
    try {
        body(r, report);
    } catch (const std::exception& e) {
        r.error = e.what();
    } catch (...) {
        common::log_caught("speedtest_runner measured_run");
        r.error = "unexpected error";
    }
    r.duration_sec = clock.monotonic() - started;
    return r;
}

platform::HttpRequest request_for(const SpeedTestServer& server, const SpeedTestConfig& config) {
    platform::HttpRequest req;
    req.url = server.url;
    req.headers = speed_test_common_headers();
    for (const auto& h : server.headers) req.headers.push_back(h);
    req.connect_timeout_sec = config.timeout_sec;
    req.read_timeout_sec = config.timeout_sec;
    return req;
}

// Why a finished exchange counts as failed, or "" when it did not.
std::string failure_of(const platform::HttpResponse& resp) {
    if (!resp.ok()) {
        return resp.error_message.empty() ? std::string(platform::http_error_name(resp.error)) : resp.error_message;
    }
    if (resp.status < 200 || resp.status >= 300) {
        return "HTTP " + std::to_string(resp.status) + (resp.reason.empty() ? "" : " " + resp.reason);
    }
    return {};
}

}  // namespace

SpeedTestServers default_speed_test_servers() {
    SpeedTestServers s;
    s.download = {
        {"speed.cloudflare.com", kCloudflareOrigin + "/__down?bytes=10000000", {{"Referer", kCloudflareOrigin + "/"}}},
        {"proof.ovh.net", "https://proof.ovh.net/files/10Mb.dat", {}},
        {"ipv4.download.thinkbroadband.com", "http://ipv4.download.thinkbroadband.com/10MB.zip", {}},
        {"speed.hetzner.de", "https://speed.hetzner.de/10MB.bin", {}},
    };
    s.upload = {
        {"speed.cloudflare.com",
         kCloudflareOrigin + "/__up",
         {{"Referer", kCloudflareOrigin + "/"},
          {"Content-Type", "application/octet-stream"},
          {"Origin", kCloudflareOrigin}}},
    };
    return s;
}

const std::vector<std::pair<std::string, std::string>>& speed_test_common_headers() {
    static const std::vector<std::pair<std::string, std::string>> headers = {
        {"User-Agent",
         "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 "
         "Safari/537.36"},
        {"Accept", "*/*"},
        {"Accept-Language", "en-US,en;q=0.9"},
        {"Connection", "close"},
    };
    return headers;
}

namespace {

// One request streamed to its end on the configured clock: the bytes of the
// body that came back, the time it took (s, at least kMinElapsed) and the response.
struct TimedStream {
    std::size_t bytes = 0;
    double elapsed_s = 0.0;
    platform::HttpResponse response;
};

TimedStream timed_stream(const platform::HttpRequest& request, const SpeedTestConfig& config) {
    TimedStream t;
    const common::Clock& clock = clock_of(config);
    const double start = clock.monotonic();
    t.response = client_of(config).stream(request, [&](const char*, std::size_t size, std::optional<std::size_t>) {
        t.bytes += size;
        return true;
    });
    t.elapsed_s = std::max(kMinElapsed, clock.monotonic() - start);
    return t;
}

}  // namespace

TransferOutcome download_one(const SpeedTestServer& server, const SpeedTestConfig& config) {
    TransferOutcome out;
    const TimedStream t = timed_stream(request_for(server, config), config);
    out.bytes = t.bytes;
    out.failure = failure_of(t.response);
    if (!out.failure.empty()) return out;
    if (t.bytes < MIN_DOWNLOAD_BYTES) {
        out.failure = "Download too small (" + std::to_string(t.bytes) + " bytes)";
        return out;
    }
    out.mbps = static_cast<double>(t.bytes) * 8.0 / t.elapsed_s / 1'000'000.0;
    return out;
}

TransferOutcome upload_one(const SpeedTestServer& server, const SpeedTestConfig& config) {
    TransferOutcome out;
    platform::HttpRequest req = request_for(server, config);
    req.method = "POST";
    req.body.assign(UPLOAD_BYTES, '0');
    // The answer is read to its end but only counted.
    const TimedStream t = timed_stream(req, config);
    out.bytes = t.bytes;
    out.failure = failure_of(t.response);
    if (!out.failure.empty()) return out;
    out.mbps = static_cast<double>(UPLOAD_BYTES) * 8.0 / t.elapsed_s / 1'000'000.0;
    return out;
}

SpeedTestResult run_speed_test(const std::string& ping_host, int ping_count, const ProgressFn& on_progress,
                               const SpeedTestConfig& config) {
    return measured_run(config, on_progress, [&](SpeedTestResult& r, const ProgressFn& report) {
        report("ping", 0.05);
        const PingBurst burst = run_ping_burst(ping_host, ping_count, 2.0, 32, config.pinger);
        r.ping_ms = burst.average_ms;
        r.packet_loss_pct = burst.loss_pct;
        r.ping_sent = burst.sent;
        r.ping_received = burst.received;

        report("download", 0.25);
        std::vector<std::string> notes;
        for (const auto& server : config.servers.download) {
            const TransferOutcome got = download_one(server, config);
            if (got.mbps) {
                r.download_mbps = got.mbps;
                r.download_server = server.host;
                break;
            }
            notes.push_back(server.host + ": " + got.failure);
        }
        if (!r.download_mbps) {
            notes.resize(std::min<std::size_t>(notes.size(), 3));
            throw std::runtime_error("download failed on every server: " + common::join(notes, " | "));
        }

        report("upload", 0.65);
        for (const auto& server : config.servers.upload) {
            const TransferOutcome got = upload_one(server, config);
            if (got.mbps) {
                r.upload_mbps = got.mbps;
                r.upload_server = server.host;
                break;
            }
        }
        report("done", 1.0);
    });
}

SpeedTestResult run_ping_tool(const std::string& host, int count, const ProgressFn& on_progress,
                              const SpeedTestConfig& config) {
    return measured_run(config, on_progress, [&](SpeedTestResult& r, const ProgressFn& report) {
        const Pinger pinger = config.pinger ? config.pinger : system_pinger();
        report("ping", 0.1);
        const int sent = std::max(1, count);
        int received = 0;
        double total = 0.0;
        for (int i = 1; i <= sent; ++i) {
            const PingReply reply = pinger(host, 2.0, 32);
            if (reply.ok && reply.time_ms) {
                ++received;
                total += *reply.time_ms;
            }
            report("ping", 0.1 + 0.85 * i / sent);
        }
        if (received > 0) r.ping_ms = total / received;
        r.packet_loss_pct = 100.0 * (sent - received) / sent;
        r.ping_sent = sent;
        r.ping_received = received;
        report("done", 1.0);
    });
}

}  // namespace velmora::network
