// Ping parsing, the ping child, bursts, the rolling monitor and the internet probe.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "network/network_monitor.hpp"
#include "common/text.hpp"
#include "platform/http_test_server.hpp"
#include "support/test_support.hpp"

namespace velmora::network {
namespace {

#ifdef _WIN32
constexpr const char* kExe = ".exe";
#else
constexpr const char* kExe = "";
#endif

std::string fixture(const std::string& name) {
    std::ifstream in(test::fixtures_dir() / "ping" / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct ParseCase {
    std::string label;
    std::string text;
    std::optional<int> exit_code;
    bool ok;
    std::optional<double> time_ms;
};

void expect_reply(const PingReply& got, bool ok, std::optional<double> time_ms) {
    EXPECT_EQ(got.ok, ok);
    EXPECT_EQ(got.time_ms, time_ms);
}

TEST(PingParse, RealOutputsOfWindowsAndIputils) {
    const std::vector<ParseCase> cases = {
        {"en reply", fixture("en_n1_reply_time3ms_errorlevel0__nscp-issue140.txt"), 0, true, 3.0},
        {"en timeout", fixture("en_n1_request_timed_out_errorlevel1__nscp-issue140.txt"), 1, false, std::nullopt},
        {"en time<1ms",
         fixture("en_win10_session_localhost_timeLT1ms_general_failure_transmit_failed__idx10893141328.txt"), 0, true,
         1.0},
        // "TTL expired in transit" has no "TTL=" and no time: lost.
        {"en ttl expired", fixture("en_n4_ttl_expired_in_transit__telegraf.txt"), 0, false, std::nullopt},
        {"en unreachable rc 0", fixture("en_n4_destination_host_unreachable__node-ping-issue17.txt"), 0, false,
         std::nullopt},
        {"pt-BR cp850",
         fixture("ptbr_n1_reply_tempo94ms_and_n1_timeout__stats_wrap__cp850_mojibake__idx15682478087.txt"), 0, true,
         94.0},
        {"pt-BR tempo<1ms", fixture("ptbr_powershell_session_tempoLT1ms_and_host_not_found__idx58377075761.txt"), 0,
         true, 1.0},
        {"iputils", fixture("centos-7.7__ping-ip-O.out"), 0, true, 0.038},
        {"iputils DUP!", fixture("centos-7.7__ping6-ip-dup.out"), 0, true, 0.245},
        {"busybox", fixture("alpine-linux-3.13__ping-ip.out"), 0, true, 1.637},
        {"iputils unreachable", fixture("github-dominictarr-wifi.sh-5__ping_destination-host-unreachable_EXCERPT.txt"),
         1, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_FALSE(c.text.empty());
        expect_reply(parse_ping_output(c.text, c.exit_code), c.ok, c.time_ms);
    }
}

TEST(PingParse, PortugueseReplyLinesWithTheirExitCodes) {
    // Rows of target, reply line, exit code measured on a pt-BR Windows.
    const auto lines = common::split_lines(fixture("ptbr_n1_w3000_response_lines_with_exitcodes__idx74705472632.tsv"));
    std::vector<PingReply> got;
    for (const auto& line : lines) {
        const auto cols = common::split(line, "\t");
        if (cols.size() != 3 || cols[2] == "exit_code") continue;
        got.push_back(parse_ping_output(cols[1], std::stoi(cols[2])));
    }
    ASSERT_EQ(got.size(), 4u);
    expect_reply(got[0], true, 1.0);            // tempo<1ms
    expect_reply(got[1], false, std::nullopt);  // "A vida útil (TTL) expirou", exit 0
    expect_reply(got[2], false, std::nullopt);  // "Host de destino inacessível", exit 0
    expect_reply(got[3], false, std::nullopt);  // timed out, exit 1
}

TEST(PingParse, MarkersAndTheirEdges) {
    const std::vector<ParseCase> cases = {
        {"time<", "Reply from 1.1.1.1: bytes=32 time<1ms TTL=57", 0, true, 1.0},
        {"tempo=", "Resposta de 1.1.1.1: bytes=32 tempo=23ms TTL=57", 0, true, 23.0},
        {"upper case, blanks", "REPLY: TIME= 7.5 MS", 1, true, 7.5},
        {"first match wins", "time=4ms time=9ms", 0, true, 4.0},
        {"unknown language rc 0", "Antwort von 1.1.1.1: Bytes=32 Zeit=23ms TTL=57", 0, true, 1.0},
        {"unknown language rc 1", "Antwort von 1.1.1.1: Bytes=32 Zeit=23ms TTL=57", 1, false, std::nullopt},
        {"unknown language no rc", "Antwort von 1.1.1.1: Bytes=32 Zeit=23ms TTL=57", std::nullopt, false, std::nullopt},
        {"TTL= not at a word start", "xTTL=57", 0, false, std::nullopt},
        {"number does not convert", "time=1.2.3ms TTL=57", 0, false, std::nullopt},
        {"no digits", "time=ms TTL=57", 0, true, 1.0},
        {"garbage", std::string("\x01\xff\xfe binary \0 junk", 17), 0, false, std::nullopt},
        {"empty", "", 0, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        expect_reply(parse_ping_output(c.text, c.exit_code), c.ok, c.time_ms);
    }
}

TEST(PingParse, MegabytesOfOutput) {
    std::string noise(4 << 20, 't');  // every byte starts a possible field
    expect_reply(parse_ping_output(noise, 0), false, std::nullopt);
    noise += " time=7ms";
    expect_reply(parse_ping_output(noise, 0), true, 7.0);
}

TEST(PingCommand, ClampsSizeAndWait) {
#ifdef _WIN32
    EXPECT_EQ(ping_command("h", 0.05, 70000),
              (std::vector<std::string>{"ping", "-n", "1", "-w", "100", "-l", "65500", "h"}));
    EXPECT_EQ(ping_command("h", 2.0, -5), (std::vector<std::string>{"ping", "-n", "1", "-w", "2000", "-l", "0", "h"}));
    EXPECT_EQ(ping_command("h", 1.2345, 32)[4], "1234");
#else
    EXPECT_EQ(ping_command("h", 0.05, 70000),
              (std::vector<std::string>{"ping", "-c", "1", "-W", "1", "-s", "65500", "h"}));
    EXPECT_EQ(ping_command("h", 2.0, -5), (std::vector<std::string>{"ping", "-c", "1", "-W", "2", "-s", "0", "h"}));
    EXPECT_EQ(ping_command("h", 1.08, 32)[4], "2");
    // Where the installed ping takes a fraction, the wait is what was asked.
    const std::pair<double, const char*> fractions[] = {{1.08, "1.08"},    {0.05, "0.1"},    {2.0, "2"},
                                                        {1.2345, "1.234"}, {0.999, "0.999"}, {5.0, "5"}};
    for (const auto& [timeout, wait] : fractions)
        EXPECT_EQ(ping_command("h", timeout, 32, "ping", true)[4], wait) << timeout;
#endif
}

TEST(PingCommand, WhichPingTakesAFractionalWait) {
    const std::pair<const char*, bool> versions[] = {
        {"ping from iputils 20221126\nlibcap: yes, IDN: yes, NLS: no\n", true},
        {"ping from iputils 20240117\n", true},
        {"ping from iputils s20200821\n", true},
        // Cut a fraction to whole seconds, or read it in the user's locale.
        {"ping from iputils s20190709\n", false},
        {"ping utility, iputils-s20180629\n", false},
        {"ping utility, iputils-s20161105\n", false},
        {"ping (GNU inetutils) 2.5\n", false},
        {"BusyBox v1.36.1 (2023-11-07) multi-call binary.\n", false},
        {"Reply from -V: bytes=32 time=12ms TTL=57\n", false},
        {"", false},
        {"iputils 2022112", false},
    };
    for (const auto& [text, fractional] : versions) EXPECT_EQ(ping_takes_fractional_wait(text), fractional) << text;
}

TEST(PingOnce, TheInstalledPingIsAskedOnceWhetherItTakesAFraction) {
    struct Case {
        const char* version;
        const char* wait;  // what -W carries for a 1.08 s timeout (Linux)
    };
    for (const Case& c :
         {Case{"ping from iputils 20221126\n", "1.08"}, Case{"ping utility, iputils-s20180629\n", "2"}}) {
        SCOPED_TRACE(c.version);
        int asked = 0;
        std::vector<std::vector<std::string>> pings;
        const ProcessRunner runner = [&](const std::vector<std::string>& argv, double) {
            platform::ProcessResult r;
            r.started = true;
            r.exit_code = 0;
            if (argv.size() == 2 && argv[1] == "-V") {
                ++asked;
                r.out = c.version;
            } else {
                pings.push_back(argv);
                r.out = "64 bytes from 1.1.1.1: icmp_seq=1 ttl=57 time=9.5 ms\n";
            }
            return r;
        };
        const PingProgram ping(runner);
        for (int i = 0; i < 3; ++i) expect_reply(ping.ping("1.1.1.1", 1.08, 32), true, 9.5);
        ASSERT_EQ(pings.size(), 3u);
#ifdef _WIN32
        EXPECT_EQ(asked, 0);  // the Windows wait is in ms: nothing to ask
        EXPECT_EQ(pings[0][4], "1080");
#else
        EXPECT_EQ(asked, 1);
        for (const auto& argv : pings) EXPECT_EQ(argv[4], c.wait);
#endif
    }
}

TEST(PingOnce, RunsTheChildWithItsDeadlineAndReadsBothStreams) {
    std::vector<std::string> seen;
    double limit = 0.0;
    const ProcessRunner runner = [&](const std::vector<std::string>& argv, double timeout) {
        seen = argv;
        limit = timeout;
        platform::ProcessResult r;
        r.started = true;
        r.exit_code = 0;
        r.out = "Pinging 9.9.9.9 with 32 bytes of data:\r\n";
        r.err = "Reply from 9.9.9.9: bytes=32 time=18ms TTL=57\r\n";
        return r;
    };
    expect_reply(ping_once("9.9.9.9", 1.5, 64, runner), true, 18.0);
    EXPECT_EQ(seen.back(), "9.9.9.9");
    EXPECT_DOUBLE_EQ(limit, 3.5);
}

TEST(PingOnce, FailuresOfTheChildAreLostPings) {
    const auto with = [](platform::ProcessResult r) {
        return [r](const std::vector<std::string>&, double) { return r; };
    };
    platform::ProcessResult timed_out;
    timed_out.started = true;
    timed_out.timed_out = true;
    timed_out.out = "Reply from 1.1.1.1: time=3ms TTL=57";
    expect_reply(ping_once("1.1.1.1", 1.0, 32, with(timed_out)), false, std::nullopt);

    platform::ProcessResult not_started;
    not_started.error = "no such program";
    expect_reply(ping_once("1.1.1.1", 1.0, 32, with(not_started)), false, std::nullopt);

    const ProcessRunner throwing = [](const std::vector<std::string>&, double) -> platform::ProcessResult {
        throw std::runtime_error("boom");
    };
    expect_reply(ping_once("1.1.1.1", 1.0, 32, throwing), false, std::nullopt);
}

TEST(PingOnce, OptionLikeHostsNeverReachTheCommandLine) {
    int calls = 0;
    const ProcessRunner runner = [&](const std::vector<std::string>&, double) {
        ++calls;
        return platform::ProcessResult{};
    };
    for (const char* host : {"-f", "", "1.1.1.1 -t", "a\nb"}) {
        SCOPED_TRACE(host);
        expect_reply(ping_once(host, 1.0, 32, runner), false, std::nullopt);
    }
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(is_safe_ping_host("fe80::1%eth0"));
    EXPECT_TRUE(is_safe_ping_host("one.one.one.one"));
}

TEST(PingOnce, AHangingOrFloodingChildThroughTheRealRunner) {
    const auto runner =
        platform_process_runner((test::test_bin_dir() / (std::string("velmora_fake_ping") + kExe)).string());
    expect_reply(ping_once("answer", 1.0, 32, runner), true, 12.0);
    // Killed at its deadline (timeout + 2 s).
    expect_reply(ping_once("hang", 0.2, 32, runner), false, std::nullopt);
    // The reply after 5 MB is beyond what we keep.
    expect_reply(ping_once("flood", 1.0, 32, runner), false, std::nullopt);
}

TEST(PingOnce, RealPingOfTheLoopback) {
    // iputils on Linux, Wine's ping.exe (Windows format) in the cross build.
    const PingReply reply = ping_once("127.0.0.1", 2.0, 32);
    EXPECT_TRUE(reply.ok);
    ASSERT_TRUE(reply.time_ms.has_value());
    EXPECT_GE(*reply.time_ms, 0.0);
}

Pinger scripted(std::vector<PingReply> replies, std::atomic<int>* calls = nullptr) {
    auto shared = std::make_shared<std::vector<PingReply>>(std::move(replies));
    auto index = std::make_shared<std::atomic<std::size_t>>(0);
    return [shared, index, calls](const std::string&, double, int) {
        if (calls) ++*calls;
        const std::size_t i = (*index)++;
        return shared->empty() ? PingReply{} : (*shared)[i % shared->size()];
    };
}

TEST(PingBurst, CountsAveragesAndLoss) {
    const PingBurst mixed =
        run_ping_burst("h", 4, 1.0, 32, scripted({{true, 10.0}, {false, {}}, {true, 30.0}, {true, {}}}));
    EXPECT_EQ(mixed.sent, 4);
    EXPECT_EQ(mixed.received, 2);  // ok without a time does not count
    EXPECT_DOUBLE_EQ(mixed.loss_pct, 50.0);
    EXPECT_EQ(mixed.average_ms, 20.0);

    std::atomic<int> calls{0};
    const PingBurst lost = run_ping_burst("h", 0, 1.0, 32, scripted({PingReply{}}, &calls));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(lost.sent, 1);
    EXPECT_EQ(lost.received, 0);
    EXPECT_DOUBLE_EQ(lost.loss_pct, 100.0);
    EXPECT_FALSE(lost.average_ms);
}

TEST(NetworkSummary, WindowsOfSamples) {
    const NetworkMetrics empty = summarize_samples({}, "9.9.9.9");
    EXPECT_FALSE(empty.ping_ms);
    EXPECT_FALSE(empty.packet_loss_pct);
    EXPECT_EQ(empty.samples, 0);
    EXPECT_EQ(empty.target, "9.9.9.9");

    std::vector<NetworkSample> ten;
    for (int i = 0; i < 10; ++i) {
        const bool ok = i >= 3;
        ten.push_back({1.0 * i, ok ? std::optional<double>(10.0 + i) : std::nullopt, ok});
    }
    ten[9].ping_ms.reset();  // a reply without a time counts as received but not in the mean
    const NetworkMetrics m = summarize_samples(ten, "1.1.1.1");
    EXPECT_EQ(m.samples, 10);
    EXPECT_EQ(m.packet_loss_pct, 30.0);
    EXPECT_DOUBLE_EQ(*m.ping_ms, (13.0 + 14 + 15 + 16 + 17 + 18) / 6.0);
}

TEST(NetworkMonitor, ClampsItsSettings) {
    NetworkMonitor monitor("8.8.8.8", 0.1, 2, scripted({}));
    EXPECT_DOUBLE_EQ(monitor.interval_sec(), 0.5);
    EXPECT_EQ(monitor.window(), 5);
    EXPECT_EQ(monitor.host(), "8.8.8.8");
    const NetworkMetrics before = monitor.read();
    EXPECT_EQ(before.samples, 0);
    EXPECT_EQ(before.target, "8.8.8.8");
}

TEST(NetworkMonitor, KeepsARollingWindowAndItsSamplesAfterStop) {
    std::atomic<int> calls{0};
    common::ManualClock clock;
    NetworkMonitor monitor("1.1.1.1", 0.5, 5, scripted({{true, 10.0}, {false, {}}}, &calls), clock);
    monitor.start();
    monitor.start();                         // already running: no second thread
    for (std::uint64_t n = 1; n < 7; ++n) {  // one ping per interval of the monitor's clock
        ASSERT_TRUE(monitor.wait_for_polls(n, std::chrono::seconds(10)));
        clock.advance(0.5);
    }
    ASSERT_TRUE(monitor.wait_for_polls(7, std::chrono::seconds(10)));
    monitor.stop();
    EXPECT_FALSE(monitor.running());
    ASSERT_GE(calls.load(), 7);
    const NetworkMetrics m = monitor.read();
    EXPECT_EQ(m.samples, 5);
    ASSERT_TRUE(m.packet_loss_pct);
    // Alternating replies: 2 or 3 of the last 5 were lost.
    EXPECT_TRUE(*m.packet_loss_pct == 40.0 || *m.packet_loss_pct == 60.0) << *m.packet_loss_pct;
    EXPECT_EQ(m.ping_ms, 10.0);
    const int after_stop = calls.load();
    clock.advance(5.0);  // ten intervals: a stopped monitor pings no more
    EXPECT_EQ(calls.load(), after_stop);
    EXPECT_EQ(monitor.polls(), static_cast<std::uint64_t>(after_stop));
}

TEST(InternetProbe, TriesEachEndpointAndCachesEitherAnswer) {
    test::LoopbackServer listener;
    listener.start();
    test::ClosedLoopbackPort closed;
    common::ManualClock clock;
    InternetProbe second_works({{"127.0.0.1", closed.port()}, {"127.0.0.1", listener.port()}}, clock);
    EXPECT_TRUE(second_works.available(0.5));

    InternetProbe offline({{"127.0.0.1", closed.port()}}, clock);
    EXPECT_FALSE(offline.available(0.5));
    // The network "returns": the false answer still holds for 8 s.
    test::LoopbackServer back;
    back.start(closed);
    clock.advance(7.9);
    EXPECT_FALSE(offline.available(0.5));
    clock.advance(0.1);
    EXPECT_TRUE(offline.available(0.5));
}

}  // namespace
}  // namespace velmora::network
