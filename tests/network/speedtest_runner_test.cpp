// The speed test against loopback servers (and one fake client for exact timing).
#include <gtest/gtest.h>

#include <atomic>

#include "network/speedtest_runner.hpp"
#include "platform/http_test_server.hpp"

namespace velmora::network {
namespace {

using test::LoopbackServer;
using test::TestConnection;
using test::TestRequest;

Pinger steady_pinger(double ms) {
    return [ms](const std::string&, double, int) { return PingReply{true, ms}; };
}

// Serves `bytes` of body in 256 KiB writes.
void serve_bytes(TestConnection& c, std::size_t bytes) {
    static const std::string block(262'144, 'd');
    if (!c.write(test::http_head(200, "OK", bytes, {{"Content-Type", "application/octet-stream"}}))) return;
    for (std::size_t left = bytes; left > 0;) {
        const std::size_t n = std::min(left, block.size());
        if (!c.write(std::string_view(block).substr(0, n))) return;
        left -= n;
    }
}

SpeedTestServer server_at(const LoopbackServer& s, const std::string& host, const std::string& path) {
    return {host, s.url(path), {}};
}

struct Fixture {
    LoopbackServer http;
    test::ClosedLoopbackPort closed;  // refuses for the whole test
    SpeedTestServer closed_server(const std::string& host) const { return {host, closed.url("/"), {}}; }
    Fixture() {
        http.on("/10MB", [](const TestRequest&, TestConnection& c) { serve_bytes(c, 10'000'000); });
        http.on("/50k", [](const TestRequest&, TestConnection& c) { serve_bytes(c, 50'000); });
        http.on("/503", [](const TestRequest&, TestConnection& c) {
            c.write(test::http_response(503, "Service Unavailable", "busy"));
        });
        http.on("/html", [](const TestRequest&, TestConnection& c) {
            c.write(test::http_response(200, "OK", "<html><body>Captive portal: please log in</body></html>",
                                        {{"Content-Type", "text/html"}}));
        });
        http.on("/stall", [](const TestRequest&, TestConnection& c) {
            c.write(test::http_head(200, "OK", 10'000'000) + std::string(1000, 's'));
            c.nap(10.0);
        });
        http.on("/short", [](const TestRequest&, TestConnection& c) {
            c.write(test::http_head(200, "OK", 10'000'000) + std::string(300'000, 'x'));
        });
        http.on("/__up", [](const TestRequest& req, TestConnection& c) {
            c.write(test::http_response(200, "OK", "{\"received\":" + std::to_string(req.body.size()) + "}",
                                        {{"Content-Type", "application/json"}}));
        });
        http.start();
    }
    SpeedTestConfig config(std::vector<SpeedTestServer> down, std::vector<SpeedTestServer> up) {
        SpeedTestConfig c;
        c.servers.download = std::move(down);
        c.servers.upload = std::move(up);
        c.timeout_sec = 2.0;
        c.pinger = steady_pinger(12.0);
        return c;
    }
};

TEST(SpeedTestServers, DefaultTableOfPathsAndHeaders) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    const SpeedTestServers s = default_speed_test_servers();
    ASSERT_EQ(s.download.size(), 4u);
    struct Expect {
        std::string scheme, path;
        Headers headers;
    };
    const std::vector<Expect> down = {
        {"https://", "/__down?bytes=10000000", {{"Referer", "https://speed.cloudflare.com/"}}},
        {"https://", "/files/10Mb.dat", {}},
        {"http://", "/10MB.zip", {}},
        {"https://", "/10MB.bin", {}},
    };
    for (std::size_t i = 0; i < down.size(); ++i) {
        SCOPED_TRACE(s.download[i].url);
        // The host reported is the one fetched.
        EXPECT_EQ(s.download[i].url, down[i].scheme + s.download[i].host + down[i].path);
        EXPECT_EQ(s.download[i].headers, down[i].headers);
    }
    ASSERT_EQ(s.upload.size(), 1u);
    EXPECT_EQ(s.upload[0].url, "https://" + s.upload[0].host + "/__up");
    EXPECT_EQ(s.upload[0].host, s.download[0].host);
    EXPECT_EQ(s.upload[0].headers, (Headers{{"Referer", "https://speed.cloudflare.com/"},
                                            {"Content-Type", "application/octet-stream"},
                                            {"Origin", "https://speed.cloudflare.com"}}));
    EXPECT_EQ(speed_test_common_headers(),
              (Headers{{"User-Agent",
                        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                        "Chrome/122.0.0.0 Safari/537.36"},
                       {"Accept", "*/*"},
                       {"Accept-Language", "en-US,en;q=0.9"},
                       {"Connection", "close"}}));
}

TEST(SpeedTest, DownloadsAndUploadsThroughLoopback) {
    Fixture f;
    auto up = server_at(f.http, "up.example", "/__up");
    up.headers = default_speed_test_servers().upload.front().headers;
    std::vector<std::pair<std::string, double>> reports;
    const SpeedTestResult r = run_speed_test(
        "127.0.0.1", 3, [&](const std::string& k, double v) { reports.emplace_back(k, v); },
        f.config({server_at(f.http, "down.example", "/10MB")}, {up}));
    ASSERT_FALSE(r.error) << *r.error;
    ASSERT_TRUE(r.download_mbps);
    EXPECT_GT(*r.download_mbps, 0.0);
    EXPECT_EQ(r.download_server, "down.example");
    ASSERT_TRUE(r.upload_mbps);
    EXPECT_EQ(r.upload_server, "up.example");
    EXPECT_EQ(r.ping_ms, 12.0);
    EXPECT_EQ(r.ping_sent, 3);
    EXPECT_EQ(r.packet_loss_pct, 0.0);
    EXPECT_GT(r.duration_sec, 0.0);
    EXPECT_EQ(reports, (std::vector<std::pair<std::string, double>>{
                           {"ping", 0.05}, {"download", 0.25}, {"upload", 0.65}, {"done", 1.0}}));

    const auto down_req = f.http.last("/10MB");
    ASSERT_TRUE(down_req);
    EXPECT_EQ(down_req->header("Connection"), "close");
    EXPECT_EQ(down_req->header("Accept"), "*/*");
    EXPECT_EQ(down_req->header("Accept-Language"), "en-US,en;q=0.9");
    EXPECT_NE(down_req->header("User-Agent").value_or("").find("Chrome/122.0.0.0"), std::string::npos);
    const auto up_req = f.http.last("/__up");
    ASSERT_TRUE(up_req);
    EXPECT_EQ(up_req->method, "POST");
    EXPECT_EQ(up_req->body, std::string(UPLOAD_BYTES, '0'));
    EXPECT_EQ(up_req->header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(up_req->header("Origin"), "https://speed.cloudflare.com");
    EXPECT_EQ(up_req->header("Referer"), "https://speed.cloudflare.com/");
}

// Answers the first request with 503 and then 10 MB while a manual clock moves 2 s.
class TimedFakeHttp final : public platform::HttpClient {
public:
    explicit TimedFakeHttp(common::ManualClock& clock) : _clock(clock) {}
    platform::HttpResponse send(const platform::HttpRequest&) override { return {}; }
    platform::HttpResponse stream(const platform::HttpRequest& req, const platform::HttpChunkFn& on_chunk) override {
        platform::HttpResponse resp;
        if (req.url.find("first") != std::string::npos) {
            resp.status = 503;
            return resp;
        }
        resp.status = 200;
        const std::string chunk(262'144, 'x');
        std::size_t left = 10'000'000;
        while (left > 0) {
            const std::size_t n = std::min(left, chunk.size());
            on_chunk(chunk.data(), n, std::size_t{10'000'000});
            left -= n;
        }
        _clock.advance(2.0);
        return resp;
    }

private:
    common::ManualClock& _clock;
};

TEST(SpeedTest, ErrorStatusThenTenMegabytesInTwoSeconds) {
    common::ManualClock clock;
    TimedFakeHttp http(clock);
    SpeedTestConfig c;
    c.servers.download = {{"first.example", "https://first.example/x", {}},
                          {"second.example", "https://second.example/x", {}}};
    c.servers.upload = {};
    c.http = &http;
    c.clock = &clock;
    c.pinger = steady_pinger(10.0);
    const SpeedTestResult r = run_speed_test("h", 1, {}, c);
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_DOUBLE_EQ(*r.download_mbps, 40.0);
    EXPECT_EQ(r.download_server, "second.example");
    EXPECT_FALSE(r.upload_mbps);
    EXPECT_EQ(r.upload_server, "");
}

TEST(SpeedTest, SkipsBrokenServersUntilOneWorks) {
    Fixture f;
    // Error status, a stall past the timeout, a body cut short, then a working one.
    const SpeedTestResult r =
        run_speed_test("h", 1, {},
                       f.config({server_at(f.http, "a", "/503"), server_at(f.http, "b", "/stall"),
                                 server_at(f.http, "c", "/short"), server_at(f.http, "d", "/10MB")},
                                {}));
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.download_server, "d");
    EXPECT_EQ(f.http.hits("/503"), 1);
    EXPECT_EQ(f.http.hits("/stall"), 1);
    EXPECT_EQ(f.http.hits("/short"), 1);
}

TEST(SpeedTest, AllDownloadServersFail) {
    Fixture f;
    const SpeedTestResult r =
        run_speed_test("h", 2, {},
                       f.config({server_at(f.http, "busy", "/503"), f.closed_server("closed"),
                                 server_at(f.http, "small", "/50k"), server_at(f.http, "portal", "/html")},
                                {server_at(f.http, "up", "/__up")}));
    ASSERT_TRUE(r.error);
    const std::string prefix = "download failed on every server: ";
    ASSERT_EQ(r.error->substr(0, prefix.size()), prefix) << *r.error;
    const std::string notes = r.error->substr(prefix.size());
    EXPECT_EQ(notes.find("busy: HTTP 503"), 0u) << notes;
    EXPECT_NE(notes.find(" | closed: "), std::string::npos) << notes;
    EXPECT_NE(notes.find(" | small: Download too small (50000 bytes)"), std::string::npos) << notes;
    EXPECT_EQ(notes.find("portal"), std::string::npos) << notes;  // only the first three
    EXPECT_EQ(r.ping_sent, 2);
    EXPECT_EQ(r.ping_ms, 12.0);
    EXPECT_FALSE(r.download_mbps);
    EXPECT_FALSE(r.upload_mbps);
    EXPECT_EQ(r.download_server, "");
    EXPECT_EQ(r.upload_server, "");
    EXPECT_EQ(f.http.hits("/__up"), 0);  // the rest is skipped
    EXPECT_GT(r.duration_sec, 0.0);
}

TEST(SpeedTest, ARefusedUploadIsNoError) {
    Fixture f;
    const SpeedTestResult r =
        run_speed_test("h", 1, {}, f.config({server_at(f.http, "down", "/10MB")}, {f.closed_server("up")}));
    EXPECT_FALSE(r.error);
    EXPECT_TRUE(r.download_mbps);
    EXPECT_FALSE(r.upload_mbps);
    EXPECT_EQ(r.upload_server, "");
}

TEST(SpeedTest, HtmlWhereTheUploadAnswerShouldBeJsonStillCounts) {
    Fixture f;
    // The upload's answer is read and counted, never parsed.
    const SpeedTestResult r = run_speed_test(
        "h", 1, {}, f.config({server_at(f.http, "down", "/10MB")}, {server_at(f.http, "portal", "/html")}));
    EXPECT_FALSE(r.error);
    EXPECT_TRUE(r.upload_mbps);
    EXPECT_EQ(r.upload_server, "portal");
}

TEST(SpeedTest, PingCountZeroSendsOne) {
    Fixture f;
    std::atomic<int> pings{0};
    SpeedTestConfig c = f.config({server_at(f.http, "down", "/10MB")}, {});
    c.pinger = [&](const std::string&, double timeout, int size) {
        ++pings;
        EXPECT_EQ(timeout, 2.0);
        EXPECT_EQ(size, 32);
        return PingReply{};
    };
    const SpeedTestResult r = run_speed_test("h", 0, {}, c);
    EXPECT_EQ(pings.load(), 1);
    EXPECT_EQ(r.ping_sent, 1);
    EXPECT_EQ(r.ping_received, 0);
    EXPECT_EQ(r.packet_loss_pct, 100.0);
    EXPECT_FALSE(r.ping_ms);
}

TEST(PingTool, ProgressAndPingFields) {
    SpeedTestConfig c;
    int n = 0;
    c.pinger = [&](const std::string&, double, int) { return (n++ % 2 == 0) ? PingReply{true, 10.0} : PingReply{}; };
    std::vector<std::pair<std::string, double>> reports;
    const SpeedTestResult r = run_ping_tool(
        "h", 4, [&](const std::string& k, double v) { reports.emplace_back(k, v); }, c);
    EXPECT_EQ(r.ping_sent, 4);
    EXPECT_EQ(r.ping_received, 2);
    EXPECT_EQ(r.packet_loss_pct, 50.0);
    EXPECT_EQ(r.ping_ms, 10.0);
    EXPECT_FALSE(r.download_mbps);
    ASSERT_EQ(reports.size(), 6u);
    EXPECT_EQ(reports[0], (std::pair<std::string, double>{"ping", 0.1}));
    EXPECT_DOUBLE_EQ(reports[2].second, 0.1 + 0.85 * 2 / 4);
    EXPECT_EQ(reports[5], (std::pair<std::string, double>{"done", 1.0}));
}

}  // namespace
}  // namespace velmora::network
