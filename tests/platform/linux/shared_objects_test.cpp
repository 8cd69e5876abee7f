// The folder watch that spares the frame-probe reader a listing per poll.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/shared_objects.hpp"
#include "support/test_support.hpp"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

TEST(FolderWatch, SaysChangedOnlyWhenEntriesChange) {
    test::TempDir dir;
    auto watch = watch_folder(dir.path());
    ASSERT_NE(watch, nullptr);
    EXPECT_TRUE(watch->changed());  // the first ask: nothing is known yet
    EXPECT_FALSE(watch->changed());

    struct Step {
        const char* what;
        std::function<void()> act;
        bool changed;
    };
    const auto a = dir.path() / "velmora-frames-100";
    const Step steps[] = {
        {"a file created", [&] { test::write_file(a, "x"); }, true},
        {"its contents rewritten", [&] { test::write_file(a, "longer contents"); }, false},
        {"its size changed", [&] { fs::resize_file(a, 4096); }, false},
        {"renamed", [&] { fs::rename(a, dir.path() / "b"); }, true},
        {"removed", [&] { fs::remove(dir.path() / "b"); }, true},
        {"nothing", [] {}, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(watch->changed(), s.changed);
        EXPECT_FALSE(watch->changed());  // the change is told once
    }
}

TEST(FolderWatch, NoWatchForAFolderThatIsNotThere) {
    test::TempDir dir;
    EXPECT_EQ(watch_folder(dir.path() / "missing"), nullptr);
}

// A stale ring is removed only while it is still the file the reader knew.
TEST(SharedObjects, RemovedOnlyWhenStillTheSameFile) {
    test::TempDir dir;
    const auto a = dir.path() / "velmora-frames-100";
    test::write_file(a, "a ring");
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    // Another file now under the name (a new game with the same pid).
    EXPECT_FALSE(remove_shared_object(dir.path(), "velmora-frames-100", st.st_ino + 1));
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(remove_shared_object(dir.path(), "velmora-frames-100", st.st_ino));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(remove_shared_object(dir.path(), "../velmora-frames-100", st.st_ino));
}

// A process in a pid namespace of its own (as a Flatpak game) is found from
// its pid there, its namespace and its start time.
TEST(SharedObjects, PidFromAnotherNamespaceThroughNSpid) {
    const auto own = process_start_ticks(::getpid());
    ASSERT_TRUE(own);
    EXPECT_EQ(pid_from_namespace(own_pid_namespace(), ::getpid(), *own), ::getpid());
    EXPECT_EQ(pid_from_namespace(own_pid_namespace(), ::getpid(), *own + 1), std::nullopt);
    EXPECT_EQ(process_start_ticks(-1), std::nullopt);

    pid_t child = fork();
    if (child == 0) {
        // pid 1 of a new namespace: unshare -p applies to the next child.
        execlp("unshare", "unshare", "-p", "-f", "sleep", "5", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // The sleeping grandchild, pid 1 in its own namespace.
    std::optional<long long> found;
    std::uint64_t ns = 0;
    for (int i = 0; i < 200 && !found; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream children("/proc/" + std::to_string(child) + "/task/" + std::to_string(child) + "/children");
        long long grandchild = 0;
        if (!(children >> grandchild)) continue;
        std::error_code ec;
        auto link = fs::read_symlink("/proc/" + std::to_string(grandchild) + "/ns/pid", ec).string();
        if (ec || link.find('[') == std::string::npos) continue;
        ns = std::stoull(link.substr(link.find('[') + 1));
        if (ns == own_pid_namespace()) continue;  // not yet in its namespace
        auto start = process_start_ticks(grandchild);
        ASSERT_TRUE(start);
        EXPECT_EQ(pid_from_namespace(ns, 1, *start), grandchild);
        found = grandchild;
    }
    kill(child, SIGKILL);
    if (found) kill(static_cast<pid_t>(*found), SIGKILL);
    waitpid(child, nullptr, 0);
    if (!found) GTEST_SKIP() << "no pid namespace could be made (needs root)";
}

}  // namespace
}  // namespace velmora::platform
