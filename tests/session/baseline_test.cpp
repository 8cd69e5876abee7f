#include "session/baseline.hpp"

#include <gtest/gtest.h>

namespace velmora::session {
namespace {

SessionSummary run(const std::string& file, double started, double fps, double low, double hitches_h, double ping) {
    SessionSummary s;
    s.file = file;
    s.game = "game.exe";
    s.started_at = started;
    s.duration_s = 1800;
    s.avg_fps = fps;
    s.low_1pct_fps = low;
    s.hitches_per_hour = hitches_h;
    s.ping_ms = ping;
    return s;
}

// Three usual sessions: median 100 FPS, 1 % low 60, 4 hitches/h, 30 ms.
std::vector<SessionSummary> usual() {
    return {run("a", 1, 98, 58, 2, 28), run("b", 2, 100, 60, 4, 30), run("c", 3, 110, 66, 10, 40)};
}

TEST(Baseline, NeedsThreeEarlierSessionsOfTheSameGame) {
    const auto worse = run("d", 10, 50, 30, 40, 90);
    auto two = usual();
    two.pop_back();
    EXPECT_FALSE(compare_with_baseline(worse, two, "en"));
    auto other = usual();
    other[0].game = "other.exe";
    EXPECT_FALSE(compare_with_baseline(worse, other, "en"));
    auto short_run = worse;
    short_run.duration_s = 30;
    EXPECT_FALSE(compare_with_baseline(short_run, usual(), "en"));
}

TEST(Baseline, KnownWorseAndBetterSessions) {
    struct Case {
        SessionSummary current;
        std::vector<std::string> metrics;
        std::vector<bool> worse;
        std::string en;
    };
    const std::vector<Case> cases = {
        {run("d", 10, 101, 49.2, 4, 30), {"low_1pct"}, {true}, "1% low 18% below your usual for this game"},
        {run("d", 10, 120, 60, 4, 30), {"avg_fps"}, {false}, "Average FPS 20% above your usual for this game"},
        {run("d", 10, 100, 60, 20, 45),
         {"hitches_per_hour", "ping"},
         {true, true},
         "Hitches per hour 400% above your usual for this game; Ping 50% above your usual for this game"},
        // Within the thresholds: 14 % fewer FPS, 3 hitches/h more, 4 ms more ping.
        {run("d", 10, 86, 55, 7, 34), {}, {}, ""},
    };
    for (const auto& c : cases) {
        auto note = compare_with_baseline(c.current, usual(), "en");
        if (c.metrics.empty()) {
            EXPECT_FALSE(note) << note->text;
            continue;
        }
        ASSERT_TRUE(note);
        std::vector<std::string> metrics;
        std::vector<bool> worse;
        for (const auto& f : note->findings) {
            metrics.push_back(f.metric);
            worse.push_back(f.worse);
        }
        EXPECT_EQ(metrics, c.metrics);
        EXPECT_EQ(worse, c.worse);
        EXPECT_EQ(note->text, c.en);
    }
    auto pt = compare_with_baseline(cases[0].current, usual(), "pt");
    ASSERT_TRUE(pt);
    EXPECT_EQ(pt->text, "1% low 18% abaixo do seu habitual neste jogo");
}

}  // namespace
}  // namespace velmora::session
