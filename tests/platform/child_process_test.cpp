#include "platform/child_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/test_support.hpp"

namespace fs = std::filesystem;
using velmora::platform::ChildProcess;
using velmora::platform::find_on_path;
using velmora::platform::ProcessOptions;
using velmora::platform::run_process;

namespace {

#ifdef _WIN32
const char* const EXE_SUFFIX = ".exe";
#else
const char* const EXE_SUFFIX = "";
#endif

std::string helper() {
    return (velmora::test::test_bin_dir() / (std::string("velmora_proc_helper") + EXE_SUFFIX)).string();
}

std::vector<std::string> helper_args(std::initializer_list<std::string> rest) {
    std::vector<std::string> argv{helper()};
    argv.insert(argv.end(), rest.begin(), rest.end());
    return argv;
}

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

class ScopedPath {
public:
    explicit ScopedPath(const std::string& value) {
        const char* old = std::getenv("PATH");
        _had = old != nullptr;
        if (old) _old = old;
        set_env("PATH", value);
    }
    ~ScopedPath() { set_env("PATH", _had ? _old : ""); }

private:
    bool _had = false;
    std::string _old;
};

}  // namespace

TEST(RunProcess, ReportsTheExitCode) {
    for (int code : {0, 3, 42}) {
        auto r = run_process(helper_args({"exit", std::to_string(code)}));
        ASSERT_TRUE(r.started) << r.error;
        EXPECT_FALSE(r.timed_out);
        ASSERT_TRUE(r.exit_code.has_value());
        EXPECT_EQ(*r.exit_code, code);
    }
}

TEST(RunProcess, CapturesStdoutAndStderrSeparately) {
    auto r = run_process(helper_args({"text", "hello", "err", "5", "exit", "7"}));
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.out, "hello\n");
    EXPECT_EQ(r.err, "xxxxx");
    EXPECT_EQ(r.exit_code, 7);
}

TEST(RunProcess, KillsAChildPastItsDeadline) {
    ProcessOptions opts;
    // Long enough for a loaded machine (Wine) to start the child and let it
    // print, far short of its 60 s sleep.
    opts.timeout_sec = 4.0;
    auto r = run_process(helper_args({"text", "before", "sleep", "60"}), opts);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timed_out);
    EXPECT_FALSE(r.exit_code.has_value());
    EXPECT_EQ(r.out, "before\n");  // what came before the deadline is kept
}

TEST(RunProcess, TruncatesLargeOutputToTheCapWithoutHanging) {
    ProcessOptions opts;
    opts.timeout_sec = 60;
    opts.max_output_bytes = 1 << 20;
    auto r = run_process(helper_args({"out", "6000000", "err", "3000000", "exit", "0"}), opts);
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.size(), std::size_t{1} << 20);
    EXPECT_EQ(r.err.size(), std::size_t{1} << 20);
    EXPECT_EQ(r.out.find_first_not_of('x'), std::string::npos);
}

TEST(RunProcess, MissingProgramIsNotStarted) {
    for (std::string name : {std::string("velmora-no-such-program-4711"),
                             (velmora::test::test_bin_dir() / "no-such-dir" / "prog").string()}) {
        auto r = run_process({name});
        EXPECT_FALSE(r.started) << name;
        EXPECT_FALSE(r.error.empty()) << name;
        EXPECT_FALSE(r.exit_code.has_value());
    }
    EXPECT_FALSE(run_process({}).started);
}

TEST(RunProcess, ArgumentsReachTheChildUnchanged) {
    const std::vector<std::string> cases = {
        "plain",
        "with space",
        "",
        "say \"hi\"",
        "\"",
        "trailing\\",
        "C:\\Program Files\\App\\",
        "back\\\"quote",
        "two\\\\\"quotes\"",
        "tab\there",
        "\\\\server\\share",
        "a\\\\b",
        "a\u00e7\u00e3o \u4e2d",
        "--flag=value with \"quote\" and \\\\",
    };
    std::vector<std::string> argv = helper_args({"args"});
    argv.insert(argv.end(), cases.begin(), cases.end());
    auto r = run_process(argv);
    ASSERT_TRUE(r.started) << r.error;
    std::string expected;
    for (const auto& c : cases) expected += std::to_string(c.size()) + ":" + c + "\n";
    EXPECT_EQ(r.out, expected);
}

TEST(RunProcess, WritesStdinWhileReadingOutput) {
    // Larger than any pipe buffer in both directions: only a runner that
    // writes and reads at the same time finishes.
    std::string input(300000, 'a');
    for (std::size_t i = 0; i < input.size(); i += 97) input[i] = 'b';
    ProcessOptions opts;
    opts.timeout_sec = 60;
    opts.stdin_data = input;
    auto r = run_process(helper_args({"cat"}), opts);
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, input);
}

TEST(RunProcess, RunsInTheGivenWorkingFolder) {
    velmora::test::TempDir dir;
    ProcessOptions opts;
    opts.cwd = dir.path();
    auto r = run_process(helper_args({"cwd"}), opts);
    ASSERT_TRUE(r.started) << r.error;
    std::string printed = r.out.substr(0, r.out.find_last_not_of("\r\n") + 1);
    EXPECT_TRUE(fs::equivalent(fs::path(printed), dir.path())) << printed;

    opts.cwd = dir / "missing";
    auto missing = run_process(helper_args({"cwd"}), opts);
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.error.empty());
}

TEST(RunProcess, ConcurrentRunsKeepTheirOwnPipes) {
    // Source threads run children at the same time; a pipe end leaked into
    // another child would mix outputs or hold a pipe open.
    std::vector<std::thread> threads;
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &good] {
            for (int i = 0; i < 5; ++i) {
                std::string word = "t" + std::to_string(t) + "-" + std::to_string(i);
                auto r = run_process(helper_args({"text", word, "exit", std::to_string(t)}));
                if (r.started && !r.timed_out && r.out == word + "\n" && r.exit_code == t) ++good[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(good[t], 5) << "thread " << t;
}

TEST(FindOnPath, FindsAnExecutableInAPathFolderOnly) {
    ScopedPath path(velmora::test::test_bin_dir().string());
    auto found = find_on_path("velmora_proc_helper");  // on Windows through PATHEXT
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(fs::equivalent(*found, helper()));
    EXPECT_FALSE(find_on_path("velmora-no-such-program-4711").has_value());
    EXPECT_FALSE(find_on_path("").has_value());

    // A name looked up on PATH also starts the program.
    auto r = run_process({"velmora_proc_helper", "exit", "5"});
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exit_code, 5);
}

TEST(ChildProcess, ReadsLinesAndTerminates) {
    std::string error;
    auto child = ChildProcess::spawn(helper_args({"lines", "3", "sleep", "60"}), &error);
    ASSERT_TRUE(child) << error;
    EXPECT_GT(child->pid(), 0);
    EXPECT_NE(child->pid(), velmora::platform::current_pid());
    for (int i = 0; i < 3; ++i) {
        auto line = child->read_line();
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, "line " + std::to_string(i));
    }
    EXPECT_TRUE(child->running());
    child->terminate(0.5);
    EXPECT_FALSE(child->running());
    EXPECT_FALSE(child->read_line().has_value());  // end of output once the child is gone
}

TEST(ChildProcess, CutsLongLinesAndReportsTheEnd) {
    auto child = ChildProcess::spawn(helper_args({"out", "10", "text", "", "text", "tail"}));
    ASSERT_TRUE(child);
    EXPECT_EQ(child->read_line(4), "xxxx");
    EXPECT_EQ(child->read_line(4), "xxxx");
    EXPECT_EQ(child->read_line(4), "xx");
    EXPECT_EQ(child->read_line(), "tail");
    EXPECT_FALSE(child->read_line().has_value());
}

TEST(ChildProcess, MissingProgramGivesNothing) {
    std::string error;
    EXPECT_FALSE(ChildProcess::spawn({"velmora-no-such-program-4711"}, &error));
    EXPECT_FALSE(error.empty());
}

TEST(SpawnDetached, StartsTheProgramWithoutWaiting) {
    velmora::test::TempDir dir;
    const fs::path marker = dir / "started";
    ASSERT_TRUE(velmora::platform::spawn_detached(helper_args({"touch", marker.string()})));
    for (int i = 0; i < 1000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_FALSE(velmora::platform::spawn_detached({"velmora-no-such-program-4711"}));
}

TEST(BuildCommandLine, QuotesLikeTheChildRuntimeSplits) {
    struct Case {
        std::vector<std::string> argv;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"prog", "a", "b"}, "prog a b"},
        {{"prog", ""}, "prog \"\""},
        {{"C:\\Program Files\\x.exe", "with space"}, "\"C:\\Program Files\\x.exe\" \"with space\""},
        {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
        {{"dir with space\\"}, "\"dir with space\\\\\""},
        {{"back\\\"q"}, "\"back\\\\\\\"q\""},
        {{"a\\b\\c"}, "a\\b\\c"},
        {{"tab\tx"}, "\"tab\tx\""},
        {{"nl\nx"}, "\"nl\nx\""},
    };
    for (const auto& c : cases) EXPECT_EQ(velmora::platform::build_command_line(c.argv), c.line) << c.line;
}
