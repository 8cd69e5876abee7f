#include "telemetry/presentmon_reader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "telemetry/fake_env.hpp"
#include "common/text.hpp"
#include "support/test_support.hpp"

namespace velmora::telemetry {
namespace {

namespace fs = std::filesystem;

TEST(PresentMonCsv, Records) {
    using V = std::vector<std::string>;
    EXPECT_EQ(parse_csv_record("a,b,,c"), V({"a", "b", "", "c"}));
    EXPECT_EQ(parse_csv_record("\"C:\\Games\\a,b.exe\",12,\"say \"\"hi\"\"\""),
              V({"C:\\Games\\a,b.exe", "12", "say \"hi\""}));
    EXPECT_EQ(parse_csv_record(""), V({""}));
    EXPECT_FALSE(parse_csv_record("game.exe,\"12,16.6"));
}

struct Golden {
    const char* file;
    std::optional<std::size_t> interval_column;
    std::size_t frames;
    std::optional<double> last_interval;  // ms
    const char* last_name;
    long long last_pid;
};

class PresentMonGolden : public ::testing::TestWithParam<Golden> {};

// Real PresentMon output of each CSV family: the BOM must not hide the first
// column, and both spellings of the frame-interval column must be found.
TEST_P(PresentMonGolden, HeaderAndFrames) {
    const Golden& g = GetParam();
    auto lines = common::split_lines(test::read_text(test::fixtures_dir() / "presentmon" / g.file));
    ASSERT_GT(lines.size(), 1u);
    auto cols = parse_presentmon_header(lines[0]);
    EXPECT_EQ(cols.interval, g.interval_column);
    EXPECT_EQ(cols.application, 0u);
    EXPECT_EQ(cols.pid, 1u);
    std::vector<PresentMonMetrics> frames;
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (auto m = parse_presentmon_line(lines[i], cols, 77)) frames.push_back(*m);
    ASSERT_EQ(frames.size(), g.frames);
    if (!g.frames) return;
    const auto& last = frames.back();
    EXPECT_DOUBLE_EQ(*last.frametime_ms, *g.last_interval);
    EXPECT_DOUBLE_EQ(*last.fps, 1000.0 / *g.last_interval);
    EXPECT_EQ(last.process_name, g.last_name);
    EXPECT_EQ(last.process_pid, g.last_pid);
}

INSTANTIATE_TEST_SUITE_P(
    Families, PresentMonGolden,
    ::testing::Values(Golden{"pm1x_classic_MsCols_test_case_0.csv", 10, 5, 33.418, "dwm.exe", 1268},
                      Golden{"pm_v1metrics_lowercase_ms_test_case_0.csv", 9, 5, 16.2955, "dwm.exe", 1268},
                      Golden{"pm_current_default_test_case_0.csv", 11, 5, 16.2955, "dwm.exe", 1268},
                      Golden{"pm_v2metrics_test_case_0.csv", std::nullopt, 0, std::nullopt, "", 0}));

TEST(PresentMonCsv, HeaderRules) {
    auto bom = parse_presentmon_header(
        "\xEF\xBB\xBF"
        "Application,ProcessID,msBetweenPresents");
    EXPECT_EQ(bom.application, 0u);
    auto alt = parse_presentmon_header(" Process , PID ,ms_between_presents, process_id ,MsBetweenPresents");
    EXPECT_EQ(alt.application, 0u);
    EXPECT_EQ(alt.pid, 3u);  // the last name of a kind counts
    EXPECT_EQ(alt.interval, 4u);
    auto none = parse_presentmon_header("garbage without columns");
    EXPECT_FALSE(none.interval);
    EXPECT_FALSE(parse_presentmon_header("\"unclosed,msBetweenPresents").interval);
}

TEST(PresentMonCsv, LineRules) {
    auto cols = parse_presentmon_header("Application,ProcessID,msBetweenPresents");
    auto m = parse_presentmon_line("game.exe,1234,16.667", cols, 99);
    ASSERT_TRUE(m);
    EXPECT_NEAR(*m->fps, 59.9988, 1e-4);
    EXPECT_DOUBLE_EQ(*m->frametime_ms, 16.667);
    EXPECT_EQ(m->process_name, "game.exe");
    EXPECT_EQ(m->process_pid, 1234);

    EXPECT_EQ(parse_presentmon_line("game.exe,notanumber,8", cols, 99)->process_pid, 99);
    EXPECT_EQ(parse_presentmon_line("game.exe,1234.9,8", cols, 99)->process_pid, 1234);
    EXPECT_FALSE(parse_presentmon_line(",5,8", cols, 99)->process_name);
    for (const char* skipped :
         {"game.exe,1234,0", "game.exe,1234,-3", "game.exe,1234,NA", "game.exe,1234,nan", "game.exe,1234,inf",
          "game.exe,1234", "game.exe,1234,", "\"game.exe,1234,16", "game.exe,1234,16.6ms"})
        EXPECT_FALSE(parse_presentmon_line(skipped, cols, 99)) << skipped;

    auto no_pid = parse_presentmon_header("msBetweenPresents");
    auto bare = parse_presentmon_line("10", no_pid, 42);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->process_name);
    EXPECT_EQ(bare->process_pid, 42);
    EXPECT_FALSE(parse_presentmon_line("10", PresentMonColumns{}, 42));
}

TEST(PresentMonExe, Discovery) {
    struct Case {
        std::vector<std::string> files;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{"PresentMon-2.3.0-x64.exe", "readme.txt"}, "PresentMon-2.3.0-x64.exe"},
        {{"PresentMonInstaller.exe"}, std::nullopt},
        {{"PresentMon-Capture.exe", "presentmon-1.9.exe"}, "presentmon-1.9.exe"},
        {{"presentmon_b.exe", "PresentMon_b.exe", "PresentMon_a.exe"}, "PresentMon_a.exe"},
        {{"PresentMon.txt", "Other.exe"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        for (const auto& f : c.files) test::write_file(dir / f, "x");
        auto found = find_presentmon_exe(dir.path());
        ASSERT_EQ(found.has_value(), c.expected.has_value()) << (c.files.empty() ? "" : c.files[0]);
        if (found) {
            EXPECT_EQ(found->filename().string(), *c.expected);
        }
    }
    EXPECT_FALSE(find_presentmon_exe("/nonexistent/vendor/presentmon"));
    EXPECT_EQ(default_presentmon_dir().filename(), "presentmon");
    EXPECT_EQ(default_presentmon_dir().parent_path().filename(), "vendor");

    auto cmd = presentmon_command("C:\\x\\PresentMon.exe", 4321);
    EXPECT_EQ(cmd, (std::vector<std::string>{"C:\\x\\PresentMon.exe", "--process_id", "4321", "--output_stdout",
                                             "--v1_metrics", "--stop_existing_session"}));
}

TEST(PresentMonReaderTest, InstallerOnlyFolderNeverBecomesAvailable) {
    test::TempDir dir;
    test::write_file(dir / "PresentMon-Installer.exe", "x");
    PresentMonReader reader({dir.path(), [] { return true; }, [] { return std::optional<long long>(5); }, 1});
    EXPECT_FALSE(reader.find_presentmon_exe());
    EXPECT_FALSE(reader.available());
    EXPECT_FALSE(reader.read());
}

// Waits (bounded) until `done` holds; no timing is asserted.
template <class F>
bool eventually(F done) {
    for (int i = 0; i < 1500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

class PresentMonEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        exe = dir / "PresentMon-2.3.0-x64.exe";
        fs::copy_file(test::test_bin_dir() / test::fake_tool_name(), exe);
        // What the tool prints for a game: BOM, CRLF, a skipped zero interval.
        test::write_file(dir / "out.csv",
                         "\xEF\xBB\xBF"
                         "Application,ProcessID,SwapChainAddress,msBetweenPresents\r\n"
                         "\r\n"
                         "game.exe,1234,0x1,16.0\r\n"
                         "game.exe,1234,0x1,0\r\n"
                         "game.exe,1234,0x1,8.0\r\n");
        env.set("VELMORA_FAKE_OUTPUT", (dir / "out.csv").string())
            .set("VELMORA_FAKE_ARGS_OUT", (dir / "args.txt").string())
            .set("VELMORA_FAKE_HANG_SEC", "60");
    }
    PresentMonOptions options() {
        return {dir.path(), [this] { return admin.load(); },
                [this] {
                    long long p = foreground.load();
                    return p ? std::optional<long long>(p) : std::nullopt;
                },
                99, &clock};
    }
    common::ManualClock clock;  // frozen unless a test moves it: frames stay live
    test::TempDir dir;
    test::ScopedEnv env;
    fs::path exe;
    std::atomic<bool> admin{true};
    std::atomic<long long> foreground{4321};
};

TEST_F(PresentMonEndToEnd, MeasuresTheForegroundProcess) {
    PresentMonReader reader(options());
    ASSERT_TRUE(reader.available());
    ASSERT_EQ(reader.read()->fps, std::nullopt);  // nothing measured yet
    reader.start();
    ASSERT_TRUE(eventually([&] {
        auto m = reader.read();
        return m && m->frametime_ms == 8.0;
    })) << reader.last_error();
    auto m = reader.read();
    EXPECT_DOUBLE_EQ(*m->fps, 125.0);
    EXPECT_EQ(m->process_name, "game.exe");
    EXPECT_EQ(m->process_pid, 1234);
    EXPECT_EQ(test::read_text(dir / "args.txt"),
              "--process_id\n4321\n--output_stdout\n--v1_metrics\n--stop_existing_session\n");

    foreground = 99;  // our own window: the game stays measured
    const std::uint64_t seen = reader.watch_steps();
    for (std::uint64_t more = 1; more <= 2; ++more) {  // two watch steps look at the window in front
        clock.advance(0.5);
        ASSERT_TRUE(reader.wait_for_watch_steps(seen + more, std::chrono::seconds(10)));
    }
    EXPECT_EQ(test::read_text(dir / "args.txt").find("99\n"), std::string::npos);

    // The next child prints only the frame the first one ended with, so that
    // whichever of its lines the reader got before stop(), the last frame is known.
    test::write_file(dir / "out.csv",
                     "Application,ProcessID,SwapChainAddress,msBetweenPresents\r\n"
                     "game.exe,1234,0x1,8.0\r\n");
    foreground = 5555;  // another program in front: a new child for it
    clock.advance(0.5);
    ASSERT_TRUE(reader.wait_for_watch_steps(seen + 3, std::chrono::seconds(10)));
    EXPECT_TRUE(eventually([&] { return common::contains(test::read_text(dir / "args.txt"), "\n5555\n"); }));

    admin = false;
    EXPECT_FALSE(reader.read());
    admin = true;
    reader.stop();
    EXPECT_EQ(reader.read()->frametime_ms, 8.0);  // the last frame stays after stop

    // Started again with the same program in front: it is measured again.
    fs::remove(dir / "args.txt");
    reader.start();
    EXPECT_TRUE(eventually([&] { return common::contains(test::read_text(dir / "args.txt"), "\n5555\n"); }));
    reader.stop();
}

// The game exits (or stops presenting): its last frame must not keep passing
// for the current rate.
TEST_F(PresentMonEndToEnd, AFrameOlderThanTwoSecondsIsNotLive) {
    PresentMonReader reader(options());
    reader.start();
    ASSERT_TRUE(eventually([&] {
        auto m = reader.read();
        return m && m->frametime_ms == 8.0;
    })) << reader.last_error();
    clock.advance(2.0);
    EXPECT_EQ(reader.read()->fps, 125.0);  // exactly 2 s old still counts
    clock.advance(0.01);
    const auto stale = reader.read();
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->fps, std::nullopt);
    EXPECT_EQ(stale->frametime_ms, std::nullopt);
    EXPECT_EQ(stale->process_name, "game.exe");  // still names what was measured
    EXPECT_EQ(stale->process_pid, 1234);
    reader.stop();
}

TEST_F(PresentMonEndToEnd, FloodingChildStaysBounded) {
    env.set("VELMORA_FAKE_FLOOD_MB", "4");
    PresentMonReader reader(options());
    reader.start();
    EXPECT_TRUE(eventually([&] {
        auto m = reader.read();
        return m && m->frametime_ms == 8.0;
    }));
    reader.stop();
}

TEST_F(PresentMonEndToEnd, NotElevatedStartsNothing) {
    admin = false;
    PresentMonReader reader(options());
    reader.start();
    ASSERT_TRUE(reader.wait_for_watch_steps(1, std::chrono::seconds(10)));
    clock.advance(1.0);  // the pause of a watcher without rights
    ASSERT_TRUE(reader.wait_for_watch_steps(2, std::chrono::seconds(10)));
    reader.stop();
    EXPECT_FALSE(reader.read());
    EXPECT_FALSE(fs::exists(dir / "args.txt"));
}

}  // namespace
}  // namespace velmora::telemetry
