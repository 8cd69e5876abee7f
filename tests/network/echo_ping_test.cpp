// Pings through the ICMP echo channel, with the ping command as the fallback:
// the same replies, losses and waits as the command gives.
#include <gtest/gtest.h>

#include "network/network_monitor.hpp"
#include "platform/os.hpp"

namespace velmora::network {
namespace {

class FakeEcho final : public platform::IcmpEcho {
public:
    explicit FakeEcho(platform::EchoResult result) : _result(result) {}
    platform::EchoResult echo(const std::string& host, int payload_bytes, int wait_ms) override {
        ++calls;
        last_host = host;
        last_payload = payload_bytes;
        last_wait_ms = wait_ms;
        return _result;
    }
    int calls = 0;
    std::string last_host;
    int last_payload = -1;
    int last_wait_ms = -1;

private:
    platform::EchoResult _result;
};

// The ping command: counts pings, and the version questions apart.
struct Runner {
    int calls = 0;
    int versions = 0;
    ProcessRunner get() {
        return [this](const std::vector<std::string>& argv, double) {
            if (argv.size() == 2 && argv[1] == "-V") {
                ++versions;
                platform::ProcessResult r;
                r.started = true;
                r.exit_code = 0;
                r.out = "ping from iputils 20240117\n";
                return r;
            }
            ++calls;
            platform::ProcessResult r;
            r.started = true;
            r.exit_code = 0;
            r.out = "64 bytes from ::1: icmp_seq=1 ttl=64 time=0.031 ms\n";
            return r;
        };
    }
};

using platform::EchoStatus;

TEST(EchoPing, RepliesLossesAndTheFallback) {
    struct Case {
        const char* label;
        std::optional<platform::EchoResult> echo;  // absent: no channel (refused)
        std::string host;
        bool ok;
        std::optional<double> time_ms;
        int runner_calls;
    };
    const double reply_ms = platform::on_windows() ? 23.0 : 0.046;
    const Case cases[] = {
        {"a reply, as the command reports it",
         platform::EchoResult{EchoStatus::reply, platform::on_windows() ? 23.0 : 0.04567}, "127.0.0.1", true, reply_ms,
         0},
        {"a lost echo is a lost ping, no command", platform::EchoResult{EchoStatus::lost, 0.0}, "127.0.0.1", false,
         std::nullopt, 0},
        {"a target the channel cannot reach: the command", platform::EchoResult{EchoStatus::unsupported, 0.0}, "::1",
         true, 0.031, 1},
        {"no channel: the command", std::nullopt, "127.0.0.1", true, 0.031, 1},
        {"an option-like host reaches neither", platform::EchoResult{EchoStatus::reply, 1.0}, "-f", false, std::nullopt,
         0},
    };
    for (const auto& c : cases) {
        Runner runner;
        std::optional<FakeEcho> echo;
        if (c.echo) echo.emplace(*c.echo);
        auto reply = echo_ping_once(c.host, 2.0, 32, echo ? &*echo : nullptr, runner.get());
        EXPECT_EQ(reply.ok, c.ok) << c.label;
        EXPECT_EQ(reply.time_ms, c.time_ms) << c.label;
        EXPECT_EQ(runner.calls, c.runner_calls) << c.label;
    }
}

TEST(EchoPing, WaitAndPayloadAsTheCommandGetsThem) {
    struct Case {
        double timeout_sec;
        int size;
        int wait_ms;
        int payload;
    };
    for (const Case c : {Case{2.0, 32, 2000, 32}, Case{0.05, 70000, 100, 65500}, Case{1.5, -5, 1500, 0}}) {
        FakeEcho echo({EchoStatus::lost, 0.0});
        echo_ping_once("10.0.0.1", c.timeout_sec, c.size, &echo);
        EXPECT_EQ(echo.last_wait_ms, c.wait_ms) << c.timeout_sec;
        EXPECT_EQ(echo.last_payload, c.payload) << c.size;
        EXPECT_EQ(echo.last_host, "10.0.0.1");
    }
}

TEST(EchoPing, ReportedLikeThePingCommand) {
    struct Case {
        double rtt, linux_ms, windows_ms;
    };
    for (const Case c : {Case{0.04567, 0.046, 1.0}, Case{0.0, 0.0, 1.0}, Case{1.2345, 1.23, 1.0},
                         Case{12.345, 12.3, 12.0}, Case{123.6, 124.0, 123.0}}) {
        EXPECT_EQ(ping_reported_ms(c.rtt), platform::on_windows() ? c.windows_ms : c.linux_ms) << c.rtt;
    }
}

TEST(EchoPinger, KeepsItsChannelAndRetriesARefusedOne) {
    int opened = 0;
    FakeEcho* made = nullptr;
    Runner runner;
    auto pinger = echo_pinger(
        [&]() -> std::unique_ptr<platform::IcmpEcho> {
            ++opened;
            auto e = std::make_unique<FakeEcho>(platform::EchoResult{EchoStatus::reply, 5.0});
            made = e.get();
            return e;
        },
        runner.get());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pinger("127.0.0.1", 1.0, 32).ok);
    EXPECT_EQ(opened, 1);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->calls, 3);
    EXPECT_EQ(runner.calls, 0);

    int refused = 0;
    Runner fallback;
    auto refusing = echo_pinger(
        [&]() -> std::unique_ptr<platform::IcmpEcho> {
            ++refused;
            return nullptr;
        },
        fallback.get());
    for (int i = 0; i < 2; ++i) EXPECT_EQ(refusing("127.0.0.1", 1.0, 32).time_ms, 0.031);
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(fallback.calls, 2);
    EXPECT_LE(fallback.versions, 1);  // the command is asked about its wait once per pinger
}

}  // namespace
}  // namespace velmora::network
