// The folder watch that spares the frame-probe reader a listing per poll.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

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

}  // namespace
}  // namespace velmora::platform
