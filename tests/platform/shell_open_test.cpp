#include "platform/shell_open.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"

namespace fs = std::filesystem;
namespace platform = velmora::platform;
namespace test = velmora::test;

namespace {

std::string utf8(const fs::path& p) {
    auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

// Targets refused whatever the file system holds.
const char* const REFUSED[] = {
    "",
    "report.html",  // relative
    "./report.html",
    "javascript:alert(1)",
    "JavaScript:alert(1)",
    "file:///etc/passwd",
    "ftp://example.com/",
    "--help",  // read as an option by a program
    "-e",
    "xdg-open",
    "https://",  // a scheme and nothing after it
    "mailto:",
    "https://example.com/a b",  // a blank splits a handler's command line
    "https://example.com/\"--x",
    "https://example.com/\n--x",
    "https://example.com/\t",
};

TEST(ShellOpen, RefusesWithoutCallingTheSystem) {
    for (const char* target : REFUSED) {
        int calls = 0;
        EXPECT_FALSE(platform::shell_open(target, [&](const std::string&) { return ++calls, true; })) << target;
        EXPECT_EQ(calls, 0) << target;
    }
}

TEST(ShellOpen, AddressesAndExistingAbsoluteFilesReachTheSystemUnchanged) {
    test::TempDir tmp;
    test::write_file(tmp / "relat\xC3\xB3rio.html", "<html></html>");
    fs::create_directories(tmp / "folder");
    struct Case {
        std::string target;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"https://www.guru3d.com/download/rtss-rivatuner-statistics-server-download/", true},
        {"HTTP://example.com/?q=%20x#top", true},
        {"mailto:someone@example.com", true},
        {utf8(tmp / "relat\xC3\xB3rio.html"), true},
        {utf8(tmp / "missing.html"), false},
        {utf8(tmp / "folder"), false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> seen;
        bool opened = platform::shell_open(c.target, [&](const std::string& t) {
            seen.push_back(t);
            return true;
        });
        EXPECT_EQ(opened, c.accepted) << c.target;
        EXPECT_EQ(seen, c.accepted ? std::vector<std::string>{c.target} : std::vector<std::string>{}) << c.target;
        EXPECT_EQ(platform::shell_open_accepts(c.target), c.accepted) << c.target;
    }
}

TEST(ShellOpen, SystemFailureIsFalse) {
    EXPECT_FALSE(platform::shell_open("https://example.com/", [](const std::string&) { return false; }));
    EXPECT_FALSE(platform::shell_open("https://example.com/", [](const std::string&) -> bool { throw 1; }));
    EXPECT_FALSE(platform::shell_open("https://example.com/", platform::ShellOpener{}));
}

TEST(ShellRun, NoProgramIsFalse) {
    EXPECT_FALSE(platform::shell_run(fs::path{}));
#ifndef _WIN32
    // No shell launcher here: even a real program is left to process creation.
    EXPECT_FALSE(platform::shell_run("/bin/sh"));
#endif
}

#ifndef _WIN32
// Restores PATH when the test ends.
class PathGuard {
public:
    explicit PathGuard(const fs::path& dir) {
        if (const char* p = std::getenv("PATH")) _old = p;
        setenv("PATH", dir.c_str(), 1);
    }
    ~PathGuard() { setenv("PATH", _old.c_str(), 1); }
    PathGuard(const PathGuard&) = delete;
    PathGuard& operator=(const PathGuard&) = delete;

private:
    std::string _old;
};

TEST(ShellOpen, LinuxHandsTheTargetToXdgOpenAsItsOnlyArgument) {
    test::TempDir tmp;
    fs::path bin = tmp / "bin";
    fs::path marks = tmp / "marks";
    fs::create_directories(marks);
    // Each run of the fake writes its arguments, one a line, to a file of its own.
    test::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marks.string() + "/run.'$$\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    PathGuard path(bin);

    for (const char* target : REFUSED) EXPECT_FALSE(platform::shell_open(target)) << target;
    const std::string url = "https://www.guru3d.com/download/rtss-rivatuner-statistics-server-download/";
    ASSERT_TRUE(platform::shell_open(url));

    // The child is detached: wait (with a generous limit) for its file.
    std::vector<fs::path> runs;
    for (int i = 0; i < 400 && runs.empty(); ++i) {
        for (const auto& e : fs::directory_iterator(marks)) runs.push_back(e.path());
        if (runs.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(runs.size(), 1u);
    std::string text;
    for (int i = 0; i < 400 && text.empty(); ++i) {
        text = test::read_text(runs[0]);
        if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(text, url + "\n");
}
#endif

}  // namespace
