#include "telemetry/exact_lows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <limits>
#include <numeric>
#include <random>
#include <span>
#include <sstream>

#include "telemetry/presentmon_reader.hpp"
#include "support/test_support.hpp"

using namespace velmora::telemetry;

namespace {

std::vector<double> repeat(std::vector<std::pair<int, double>> runs) {
    std::vector<double> out;
    for (auto [n, ms] : runs) out.insert(out.end(), static_cast<std::size_t>(n), ms);
    return out;
}

// The same figures by the plainest route: sort everything, count from the top.
ExactLows by_sorting(std::vector<double> ft) {
    std::sort(ft.begin(), ft.end());
    ExactLows out;
    const auto n = static_cast<long long>(ft.size());
    out.frames = n;
    auto fig = [&](long long per, long long min, std::optional<double>& pct, std::optional<double>& avg) {
        if (n < min) return;
        const long long k = std::max(1LL, n / per);
        pct = 1000.0 / ft[static_cast<std::size_t>(n - k)];
        avg = 1000.0 * static_cast<double>(k) / std::accumulate(ft.end() - k, ft.end(), 0.0);
    };
    fig(100, 100, out.fps_1pct_percentile, out.fps_1pct_average);
    fig(1000, 1000, out.fps_01pct_percentile, out.fps_01pct_average);
    return out;
}

void expect_near(const ExactLows& got, const ExactLows& want, double rel) {
    auto near = [rel](const std::optional<double>& a, const std::optional<double>& b) {
        ASSERT_EQ(a.has_value(), b.has_value());
        if (a) {
            EXPECT_NEAR(*a, *b, *b * rel);
        }
    };
    near(got.fps_1pct_percentile, want.fps_1pct_percentile);
    near(got.fps_01pct_percentile, want.fps_01pct_percentile);
    near(got.fps_1pct_average, want.fps_1pct_average);
    near(got.fps_01pct_average, want.fps_01pct_average);
    EXPECT_EQ(got.frames, want.frames);
}

}  // namespace

// 10 000 frames (20.25 s): 9 900 at 2 ms, 90 at 4 ms, 9 at 8 ms, 1 at 20 ms, shuffled.
// 99th percentile 4 ms (250 fps); slowest 100 average 4.52 ms (221.2 fps);
// 99.9th percentile 8 ms (125 fps); slowest 10 average 9.2 ms (108.7 fps).
TEST(ExactLows, SyntheticStreamWithKnownLows) {
    auto frames = repeat({{9900, 2.0}, {90, 4.0}, {9, 8.0}, {1, 20.0}});
    std::mt19937 rng(7);
    std::shuffle(frames.begin(), frames.end(), rng);
    ExactLowsTracker t;
    t.add(frames);
    for (const ExactLows& l : {t.window(), t.session()}) {
        EXPECT_EQ(l.frames, 10000);
        EXPECT_DOUBLE_EQ(*l.fps_1pct_percentile, 250.0);
        EXPECT_DOUBLE_EQ(*l.fps_1pct_average, 1000.0 / 4.52);
        EXPECT_DOUBLE_EQ(*l.fps_01pct_percentile, 125.0);
        EXPECT_DOUBLE_EQ(*l.fps_01pct_average, 1000.0 / 9.2);
    }
}

TEST(ExactLows, TooFewFramesLeaveTheFiguresAbsent) {
    struct Case {
        int frames;
        bool one_pct, point_one_pct;
    };
    for (auto c : {Case{99, false, false}, Case{100, true, false}, Case{999, true, false}, Case{1000, true, true}}) {
        SCOPED_TRACE(c.frames);
        auto l = exact_lows_of(std::vector<double>(static_cast<std::size_t>(c.frames), 16.0));
        EXPECT_EQ(l.fps_1pct_percentile.has_value(), c.one_pct);
        EXPECT_EQ(l.fps_1pct_average.has_value(), c.one_pct);
        EXPECT_EQ(l.fps_01pct_percentile.has_value(), c.point_one_pct);
        EXPECT_EQ(l.fps_01pct_average.has_value(), c.point_one_pct);
    }
}

// 100 s of 100 ms frames, then 60 s of 10 ms frames: the window holds only
// the fast minute, the session still sees the slow start.
TEST(ExactLows, WindowRollsOnFrameTimeSessionKeepsEverything) {
    ExactLowsTracker t(60000.0);
    t.add(repeat({{1000, 100.0}}));
    t.add(repeat({{6000, 10.0}}));
    auto w = t.window();
    EXPECT_EQ(w.frames, 6000);
    EXPECT_DOUBLE_EQ(*w.fps_1pct_percentile, 100.0);
    EXPECT_DOUBLE_EQ(*w.fps_01pct_average, 100.0);
    auto s = t.session();
    EXPECT_EQ(s.frames, 7000);
    EXPECT_DOUBLE_EQ(*s.fps_1pct_percentile, 10.0);
    EXPECT_DOUBLE_EQ(*s.fps_1pct_average, 10.0);
    t.reset();
    EXPECT_EQ(t.session().frames, 0);
    EXPECT_EQ(t.window().frames, 0);
}

TEST(ExactLows, UnusableFrameTimesAreIgnored) {
    ExactLowsTracker t;
    std::vector<double> frames(200, 8.0);
    frames.push_back(0.0);
    frames.push_back(-3.0);
    frames.push_back(std::numeric_limits<double>::quiet_NaN());
    frames.push_back(std::numeric_limits<double>::infinity());
    t.add(frames);
    EXPECT_EQ(t.window().frames, 200);
    EXPECT_EQ(t.session().frames, 200);
    EXPECT_DOUBLE_EQ(*t.session().fps_1pct_average, 125.0);
}

// A real capture: every frame of each application in PresentMon's own gold
// output, read through the PresentMon line parser, polled in batches of 20
// as the collector would hand them over.
TEST(ExactLows, RealPresentMonCaptureMatchesTheSortedFigures) {
    std::istringstream csv(
        velmora::test::read_text(velmora::test::fixtures_dir() / "presentmon" / "whole_pm_v1metrics_test_case_0.csv"));
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    auto columns = parse_presentmon_header(line);
    std::map<std::string, std::vector<double>> per_app;
    while (std::getline(csv, line))
        if (auto m = parse_presentmon_line(line, columns, std::nullopt); m && m->process_name)
            per_app[*m->process_name].push_back(*m->frametime_ms);
    ASSERT_EQ(per_app.size(), 2u);
    for (const auto& [app, frames] : per_app) {
        SCOPED_TRACE(app);
        ASSERT_GE(frames.size(), 100u);
        ExactLowsTracker t;
        for (std::size_t i = 0; i < frames.size(); i += 20)
            t.add(std::span<const double>(frames).subspan(i, std::min<std::size_t>(20, frames.size() - i)));
        const auto want = by_sorting(frames);
        expect_near(t.window(), want, 1e-12);   // the capture is far shorter than 60 s
        expect_near(t.session(), want, 0.002);  // the session histogram's bucket width
    }
}
