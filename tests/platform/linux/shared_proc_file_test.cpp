// One read of a /proc file per poll, however many sources of the poll ask.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/linux/shared_proc_file.hpp"
#include "support/test_support.hpp"

namespace velmora::platform::linux_detail {
namespace {

// Rewrites the file in place (the kept descriptor sees the new content, as
// procfs regenerates it at every read from offset 0).
void rewrite(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

TEST(SharedProcFile, OneReadServesThePollTheNextPollReadsAgain) {
    test::TempDir dir;
    common::ManualClock clock;
    const auto path = dir / "meminfo";
    std::string big(20000, 'x');  // longer than one read: read to the end
    rewrite(path, "first " + big);
    SharedProcFile whole(path, 0, clock);
    SharedProcFile first_line(path, 16, clock);
    std::string got;
    ASSERT_TRUE(whole.read(got));
    EXPECT_EQ(got, "first " + big);
    ASSERT_TRUE(first_line.read(got));
    EXPECT_EQ(got, ("first " + big).substr(0, 16));

    rewrite(path, "second");
    clock.advance(0.05);  // the same poll: the content it already has
    ASSERT_TRUE(whole.read(got));
    EXPECT_EQ(got, "first " + big);
    clock.advance(SharedProcFile::FRESH_S);  // a new poll
    ASSERT_TRUE(whole.read(got));
    EXPECT_EQ(got, "second");
}

TEST(SharedProcFile, AMissingFileFailsUntilItAppears) {
    test::TempDir dir;
    common::ManualClock clock;
    SharedProcFile file(dir / "stat", 4096, clock);
    std::string got = "old";
    EXPECT_FALSE(file.read(got));
    rewrite(dir / "stat", "cpu  1 2 3 4\n");
    EXPECT_TRUE(file.read(got));  // no fresh failure is cached
    EXPECT_EQ(got, "cpu  1 2 3 4\n");
}

// The collector's readers of this machine share one read per poll.
TEST(SharedProcFile, ThisMachine) {
    std::string a, b;
    ASSERT_TRUE(shared_proc_stat().read(a));
    ASSERT_TRUE(shared_proc_stat().read(b));
    EXPECT_EQ(a.rfind("cpu ", 0), 0u);
    ASSERT_TRUE(shared_proc_meminfo().read(a));
    EXPECT_NE(a.find("MemTotal:"), std::string::npos);
}

}  // namespace
}  // namespace velmora::platform::linux_detail
