#include "session/log_import.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "session/session_export.hpp"
#include "session/session_stats.hpp"
#include "session_fixture.hpp"

namespace velmora::session {
namespace {
namespace fs = std::filesystem;

// The captured vkcube log, a line each, to damage rows of; and back into a file.
std::vector<std::string> vkcube_lines() {
    const std::string text = test::read_text(test::vkcube_log());
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        auto nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl - at));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}
void write_lines(const fs::path& file, const std::vector<std::string>& lines) {
    std::string joined;
    for (const auto& l : lines) joined += l + "\n";
    test::write_file(file, joined);
}

TEST(LogImport, MangoHudLogOfVkcube) {
    auto r = load_session_file(test::vkcube_log());
    ASSERT_TRUE(r.session);
    EXPECT_EQ(r.skipped_rows, 0);
    const Session& s = *r.session;
    EXPECT_EQ(s.header.source, "mangohud");
    EXPECT_EQ(s.header.game, "vkcube");
    EXPECT_TRUE(s.header.per_frame);
    const auto ft = session_frame_times(s);
    ASSERT_EQ(ft.size(), 1563u);                                          // rows after the three header lines
    EXPECT_DOUBLE_EQ(ft.front(), 31.954);                                 // first row: 31954 µs
    EXPECT_NEAR(*std::max_element(ft.begin(), ft.end()), 309.469, 1e-9);  // the freeze
    // Polls on the collector's grid, in log time (elapsed in ns): the freeze's row ends at 4.236 s.
    EXPECT_DOUBLE_EQ(s.polls.front().timestamp - s.header.started_at, 0.5);
    const auto& freeze = *std::find_if(s.polls.begin(), s.polls.end(), [](const auto& p) {
        return std::any_of(p.frame_times_ms.begin(), p.frame_times_ms.end(), [](double v) { return v > 300; });
    });
    EXPECT_DOUBLE_EQ(freeze.timestamp - s.header.started_at, 4.5);
    // Sensor values from the window's last row (line 1120): CPU 94.5839 %, RAM 4.28522 GiB.
    EXPECT_DOUBLE_EQ(*freeze.cpu_load_pct, 94.5839);
    EXPECT_DOUBLE_EQ(*freeze.ram_used_mb, 4.28522 * 1024);
    EXPECT_FALSE(freeze.gpu_temp_c);  // MangoHud's 0 for a missing sensor is absent, not 0 °C

    const auto st = compute_stats(s, {});
    EXPECT_EQ(st.frames, 1563);
    double sum = 0;
    for (double v : ft) sum += v;
    EXPECT_NEAR(st.duration_s, sum / 1000.0, 1e-9);
    EXPECT_NEAR(*st.avg_fps, 1563 / (sum / 1000.0), 1e-9);  // frames ÷ time, not the mean of FPS values
    EXPECT_NEAR(*st.ft_max_ms, 309.469, 1e-9);
    // Percentile and average-of-slowest lows differ on a run with one freeze.
    EXPECT_GT(*st.lows.fps_1pct_percentile, *st.lows.fps_1pct_average);
}

TEST(LogImport, MalformedMangoHudRowsAreCountedWithTheirLineNumbers) {
    test::TempDir dir;
    std::vector<std::string> lines = vkcube_lines();
    lines[9] = "garbage";                       // line 10: wrong field count
    lines[19] = "300,abc,1,1,1,1,1,1,1,1,1,1";  // line 20: frame time not a number
    write_lines(dir / "game_2026-01-01_10-00-00.csv", lines);
    auto r = load_session_file(dir / "game_2026-01-01_10-00-00.csv");
    ASSERT_TRUE(r.session);
    EXPECT_EQ(r.skipped_rows, 2);
    EXPECT_EQ(r.skipped_lines, (std::vector<long long>{10, 20}));
    EXPECT_EQ(session_frame_times(*r.session).size(), 1561u);
    EXPECT_EQ(skipped_rows_message(r, "en"), "Skipped 2 malformed rows (lines 10, 20).");
    EXPECT_EQ(r.session->header.game, "game");
}

// A row whose elapsed time jumps far ahead (a damaged or forged log) is left
// out like any malformed row, instead of filling the session with empty polls
// up to it (1e18 ns asked for 2e9 of them).
TEST(LogImport, AFrameFarAfterTheOneBeforeIsLeftOut) {
    test::TempDir dir;
    std::vector<std::string> lines = vkcube_lines();
    ASSERT_GT(lines.size(), 40u);
    auto set_elapsed = [&](std::size_t index, const std::string& value) {
        lines[index] = lines[index].substr(0, lines[index].rfind(',') + 1) + value;
    };
    set_elapsed(29, "1000000000000000000");  // line 30: 31.7 years into the log
    const double line40_ns = std::stod(lines[39].substr(lines[39].rfind(',') + 1));
    set_elapsed(39, std::to_string(static_cast<long long>(line40_ns + 10.5e9)));  // line 40: 10.5 s after line 39
    write_lines(dir / "game_2026-01-01_10-00-00.csv", lines);
    auto r = load_session_file(dir / "game_2026-01-01_10-00-00.csv");
    ASSERT_TRUE(r.session);
    EXPECT_EQ(r.skipped_lines, (std::vector<long long>{30, 40}));
    EXPECT_EQ(session_frame_times(*r.session).size(), 1561u);
    // The polls span the log's own 16 s, as without the two rows.
    ASSERT_FALSE(r.session->polls.empty());
    EXPECT_LT(r.session->polls.back().timestamp - r.session->header.started_at, 20.0);

    const std::string capture =
        "Application,ProcessID,TimeInSeconds,MsBetweenPresents\n"
        "game.exe,42,0.100,16.6\n"
        "game.exe,42,0.117,16.7\n"
        "game.exe,42,1e15,16.6\n"
        "game.exe,42,0.134,16.7\n";
    auto pm = import_presentmon(capture);
    ASSERT_TRUE(pm.session);
    EXPECT_EQ(pm.skipped_rows, 1);
    EXPECT_EQ(session_frame_times(*pm.session).size(), 3u);
    EXPECT_EQ(pm.session->polls.size(), 1u);
}

struct PresentMonCase {
    const char* file;
    const char* game;
    std::size_t frames;
    double first_ms;
};
class PresentMonImport : public ::testing::TestWithParam<PresentMonCase> {};

// PresentMon's own gold captures: the compositor and nine presenting processes of one name.
TEST_P(PresentMonImport, TakesThePresentingProcessFrames) {
    const auto& c = GetParam();
    const fs::path file = test::fixtures_dir() / c.file;
    auto r = load_session_file(file);
    ASSERT_TRUE(r.session) << c.file;
    EXPECT_EQ(r.skipped_rows, 0);
    EXPECT_EQ(r.session->header.source, "presentmon");
    EXPECT_EQ(r.session->header.game, c.game);
    const auto ft = session_frame_times(*r.session);
    EXPECT_EQ(ft.size(), c.frames);
    ASSERT_FALSE(ft.empty());
    EXPECT_NEAR(ft.front(), c.first_ms, 1e-9);
    EXPECT_EQ(r.session->polls.front().process_pid, 10792);  // the first of the processes with the most frames
}
INSTANTIATE_TEST_SUITE_P(
    Gold, PresentMonImport,
    ::testing::Values(PresentMonCase{"sessions/whole_pm1x_classic_MsCols_test_case_0.csv", "Presenter.exe", 19, 2.351},
                      PresentMonCase{"presentmon/whole_pm_v1metrics_test_case_0.csv", "Presenter.exe", 19, 2.3515},
                      PresentMonCase{"sessions/whole_pm_current_default_test_case_0.csv", "Presenter.exe", 18, 2.3515},
                      PresentMonCase{"sessions/whole_pm_v2metrics_test_case_0.csv", "Presenter.exe", 18, 7.6275}));

TEST(LogImport, ExportedFramesReadBackAsAPresentMonCapture) {
    test::TempDir dir;
    const Session s = test::vkcube_session();
    ASSERT_FALSE(export_session_csv(s, dir / "run"));
    const std::string frames = test::read_text(dir / "run_frames.csv");
    EXPECT_EQ(frames.substr(0, frames.find('\n')), PRESENTMON_HEADER);
    auto back = load_session_file(dir / "run_frames.csv");
    ASSERT_TRUE(back.session);
    EXPECT_EQ(back.skipped_rows, 0);
    EXPECT_EQ(back.session->header.game, "vkcube");
    const auto a = session_frame_times(s), b = session_frame_times(*back.session);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 5e-5);
    const std::string polls = test::read_text(dir / "run_polls.csv");
    EXPECT_EQ(std::count(polls.begin(), polls.end(), '\n'), static_cast<long>(s.polls.size() + 1));
}

TEST(LogImport, OtherFilesAreRefusedWithOneSentence) {
    test::TempDir dir;
    test::write_file(dir / "notes.csv", "name,score\nann,3\n");
    test::write_file(dir / "empty.csv", "");
    for (const char* f : {"notes.csv", "empty.csv"}) {
        auto r = load_session_file(dir / f);
        EXPECT_FALSE(r.session) << f;
        EXPECT_EQ(r.error, LoadError::NOT_A_LOG) << f;
    }
    EXPECT_EQ(load_session_file(dir / "missing.csv").error, LoadError::UNREADABLE);
}

}  // namespace
}  // namespace velmora::session
