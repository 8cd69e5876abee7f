// The advanced ping test on a manual clock with scripted replies.
#include <gtest/gtest.h>

#include <atomic>

#include "network/ping_test.hpp"

namespace velmora::network {
namespace {

constexpr double kOrigin = 1000.0;  // s, where a ManualClock's monotonic time starts

// Replies in a loop; each ping takes `rtt_clock_sec` of manual time.
struct Scripted {
    common::ManualClock clock;
    std::vector<PingReply> replies;
    double rtt_clock_sec = 0.0;
    int calls = 0;
    std::vector<double> timeouts;
    std::vector<double> starts;  // s of manual time since the clock's origin, one per ping

    PingTestEnvironment env() {
        PingTestEnvironment e;
        e.clock = &clock;
        e.sleep = [this](double s) { clock.advance(s); };
        e.pinger = [this](const std::string&, double timeout, int) {
            timeouts.push_back(timeout);
            starts.push_back(clock.monotonic() - kOrigin);
            clock.advance(rtt_clock_sec);
            const PingReply r =
                replies.empty() ? PingReply{} : replies[static_cast<std::size_t>(calls) % replies.size()];
            ++calls;
            return r;
        };
        return e;
    }
};

TEST(PingPlanEstimate, Examples) {
    struct Case {
        double size, freq, duration;
        int total;
        double kb;
    };
    for (const Case& c : {Case{64, 5, 10, 50, 3.125}, Case{220, 15, 10, 150, 32.2265625}, Case{64, 0.1, 0.5, 1, 0.0625},
                          Case{8, 1, 1, 1, 16.0 / 1024}, Case{64, 2.5, 1, 2, 0.125} /* 2.5 rounds to even */,
                          Case{70000, 1, 1, 1, 65500.0 / 1024}}) {
        SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.freq) + " " + std::to_string(c.duration));
        const PingPlan plan = estimate_ping_plan(c.size, c.freq, c.duration);
        EXPECT_EQ(plan.total, c.total);
        EXPECT_DOUBLE_EQ(plan.data_kb, c.kb);
    }
}

TEST(PingTables, ServersAndPresets) {
    ASSERT_EQ(ping_servers().size(), 5u);
    EXPECT_EQ(ping_servers()[3].name, "OpenDNS");
    EXPECT_EQ(ping_servers()[3].address, "208.67.222.222");
    const auto overwatch = find_ping_preset("overwatch_like");
    ASSERT_TRUE(overwatch);
    EXPECT_EQ(overwatch->packet, 220);
    EXPECT_EQ(overwatch->freq, 15.0);
    EXPECT_EQ(overwatch->delay, 200.0);
    EXPECT_EQ(ping_presets().back().first, "quick");
    EXPECT_FALSE(find_ping_preset("nope"));
}

TEST(AdvancedPing, ClampsItsInputs) {
    Scripted s;
    s.replies = {{true, 5.0}};
    AdvancedPingOptions o;
    o.frequency = 100;
    o.duration_sec = 300;
    o.packet_size = 8;
    o.acceptable_delay_ms = 0;
    const AdvancedPingResult r = run_advanced_ping_test(o, s.env());
    EXPECT_EQ(r.frequency, 30.0);
    EXPECT_EQ(r.packet_size, 16);
    EXPECT_EQ(r.acceptable_delay_ms, 1.0);
    // Instant replies: the last interval goes back to back up to the cap,
    // 30 per second for 120 s plus 2 × 30.
    EXPECT_EQ(r.ping_sent, 3600 + 60);
    EXPECT_LT(r.duration_sec, 120.0);
    EXPECT_EQ(r.host_label, "1.1.1.1");
    EXPECT_FALSE(r.error);
}

TEST(AdvancedPing, PerPingTimeoutFollowsTheThreshold) {
    for (const auto& [delay, timeout] : {std::pair{80.0, 1.08}, std::pair{5000.0, 5.0}, std::pair{1.0, 1.001}}) {
        Scripted s;
        AdvancedPingOptions o;
        o.acceptable_delay_ms = delay;
        o.duration_sec = 1;
        run_advanced_ping_test(o, s.env());
        ASSERT_FALSE(s.timeouts.empty());
        EXPECT_DOUBLE_EQ(s.timeouts.front(), timeout);
    }
}

TEST(AdvancedPing, StatisticsOfThreeReplies) {
    Scripted s;
    s.replies = {{true, 20.0}, {true, 30.0}, {true, 25.0}};
    s.rtt_clock_sec = 0.25;  // pings start at 0, 0.5 and 1.0 s; the third ends past the window
    AdvancedPingOptions o;
    o.host = "9.9.9.9";
    o.host_label = "Quad9";
    o.frequency = 2;
    o.duration_sec = 1.2;
    o.acceptable_delay_ms = 25;  // 25 itself is not high; 30 is
    const AdvancedPingResult r = run_advanced_ping_test(o, s.env());
    EXPECT_EQ(r.ping_sent, 3);
    EXPECT_EQ(r.ping_received, 3);
    EXPECT_EQ(r.ping_ms, 25.0);
    EXPECT_EQ(r.ping_min_ms, 20.0);
    EXPECT_EQ(r.ping_max_ms, 30.0);
    EXPECT_EQ(r.jitter_ms, 7.5);
    EXPECT_EQ(r.packet_loss_pct, 0.0);
    EXPECT_EQ(r.high_latency_count, 1);
    EXPECT_DOUBLE_EQ(*r.high_latency_pct, 100.0 / 3);
    EXPECT_DOUBLE_EQ(r.data_kb, 3 * 64 / 1024.0);
    EXPECT_EQ(r.host_label, "Quad9");
}

TEST(AdvancedPing, AHostThatNeverAnswers) {
    Scripted s;
    s.rtt_clock_sec = 1.08;  // each lost ping waits its whole timeout
    AdvancedPingOptions o;
    o.duration_sec = 5;
    const AdvancedPingResult r = run_advanced_ping_test(o, s.env());
    EXPECT_GT(r.ping_sent, 0);
    EXPECT_EQ(r.ping_received, 0);
    EXPECT_EQ(r.packet_loss_pct, 100.0);
    EXPECT_EQ(r.high_latency_pct, 0.0);
    EXPECT_FALSE(r.ping_ms);
    EXPECT_FALSE(r.ping_min_ms);
    EXPECT_FALSE(r.ping_max_ms);
    EXPECT_FALSE(r.jitter_ms);
    // Slow pings are never made up for by sending faster.
    EXPECT_EQ(r.ping_sent, 5);
}

TEST(AdvancedPing, LastPingsOfTheWindowGoBackToBack) {
    // A pause that would end at or after the window's end is skipped; the
    // pings then follow one another until the window ends or the planned
    // total plus 2 × frequency is reached.
    struct Case {
        const char* label;
        double frequency, duration, rtt;
        std::vector<double> starts;  // s since the test began
        double duration_sec;
    };
    std::vector<double> half_seconds;
    for (int i = 0; i < 20; ++i) half_seconds.push_back(0.5 * i);
    std::vector<double> until_window_end = half_seconds;
    for (double t : {9.625, 9.75, 9.875}) until_window_end.push_back(t);
    const std::vector<Case> cases = {
        {"ends with the window", 2, 10, 0.125, until_window_end, 10.0},
        {"ends at the cap", 1, 10, 0.0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9}, 9.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Scripted s;
        s.replies = {{true, 10.0}};
        s.rtt_clock_sec = c.rtt;
        AdvancedPingOptions o;
        o.frequency = c.frequency;
        o.duration_sec = c.duration;
        const AdvancedPingResult r = run_advanced_ping_test(o, s.env());
        EXPECT_EQ(s.starts, c.starts);
        EXPECT_EQ(r.ping_sent, static_cast<int>(c.starts.size()));
        EXPECT_DOUBLE_EQ(r.duration_sec, c.duration_sec);
    }
}

TEST(AdvancedPing, OneReplyHasZeroJitter) {
    Scripted s;
    s.replies = {{true, 12.0}, {false, {}}};
    s.rtt_clock_sec = 0.5;
    AdvancedPingOptions o;
    o.frequency = 1;
    o.duration_sec = 1.5;
    const AdvancedPingResult r = run_advanced_ping_test(o, s.env());
    EXPECT_EQ(r.ping_sent, 2);
    EXPECT_EQ(r.ping_received, 1);
    EXPECT_EQ(r.jitter_ms, 0.0);
    EXPECT_EQ(r.packet_loss_pct, 50.0);
}

TEST(AdvancedPing, WarmUpReportsFirstAndCountsInTheDuration) {
    Scripted s;
    s.replies = {{true, 10.0}};
    std::vector<std::pair<std::string, double>> reports;
    AdvancedPingOptions o;
    o.warmup_sec = 2;
    o.frequency = 4;
    o.duration_sec = 1;
    o.on_progress = [&](const std::string& k, double f) { reports.emplace_back(k, f); };
    const AdvancedPingResult r = run_advanced_ping_test(o, s.env());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), (std::pair<std::string, double>{"warmup", 0.02}));
    EXPECT_EQ(reports.back(), (std::pair<std::string, double>{"done", 1.0}));
    for (const auto& [k, f] : reports) {
        EXPECT_GE(f, 0.0);
        EXPECT_LE(f, 1.0);
    }
    // The window starts after 2 s of warm-up: pings at 2.0, 2.25, 2.5 and
    // 2.75 s, then back to back at 2.75 s up to the cap of 4 + 8.
    EXPECT_DOUBLE_EQ(r.duration_sec, 2.75);
    EXPECT_EQ(r.warmup_sec, 2.0);
    EXPECT_EQ(r.ping_sent, 12);  // warm-up pings are not counted
    EXPECT_EQ(s.calls, 8 + 12);  // 2 s of warm-up at 0.25 s pauses, then 12
}

TEST(AdvancedPing, AnErrorKeepsWhatWasMeasured) {
    Scripted s;
    AdvancedPingOptions o;
    o.frequency = 4;
    o.duration_sec = 1;
    o.on_progress = [](const std::string& k, double) {
        if (k == "done") throw std::runtime_error("page went away");
    };
    const AdvancedPingResult r = run_advanced_ping_test(o, s.env());
    EXPECT_EQ(r.error, "page went away");
    EXPECT_EQ(r.ping_sent, 4 + 8);
    EXPECT_DOUBLE_EQ(r.duration_sec, 0.75);
}

}  // namespace
}  // namespace velmora::network
