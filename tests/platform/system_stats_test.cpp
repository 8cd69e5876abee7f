#include "platform/system_stats.hpp"

#include <gtest/gtest.h>

#include "platform/atomic_file.hpp"
#include "support/test_support.hpp"
#include "platform/linux/proc_process_table.hpp"

using namespace velmora::platform;
using velmora::test::fixtures_dir;

namespace {
std::string fixture(const std::string& name) {
    auto text = velmora::platform::read_file(fixtures_dir() / "proc" / name);
    EXPECT_TRUE(text.has_value()) << name;
    return text.value_or("");
}
}  // namespace

TEST(ProcStat, MapsTheCpuLineToWindowsStyleTimes) {
    // cpu  6002 152 8398 3444436 448 0 1174 0 0 0
    auto t = parse_system_cpu_line(fixture("stat_jc"));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->idle, 3444436u + 448u);                      // idle + iowait
    EXPECT_EQ(t->user, 6002u + 152u);                         // user + nice
    EXPECT_EQ(t->kernel, 8398u + 0u + 1174u + 0u + t->idle);  // system + irq + softirq + steal + idle

    // Only the four oldest fields: the rest count as zero.
    auto old = parse_system_cpu_line("cpu 10 20 30 40\ncpu0 1 2 3 4\n");
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->idle, 40u);
    EXPECT_EQ(old->kernel, 70u);
    EXPECT_EQ(old->user, 30u);
}

TEST(ProcStat, OddContentIsAbsent) {
    for (const char* text : {
             "",
             "cpu 1 2 3\n",                    // too few fields
             "cpu0 1 2 3 4 5 6 7\n",           // a single processor, not the total
             "cpu  1 2 x 4 5 6 7\n",           // not a number
             "cpu  1 2 -3 4 5 6 7\n",          // negative
             "cpu  6002 152 8398 34444",       // cut off inside the first line
             "intr 1 2 3 4 5\ncpu 1 2 3 4\n",  // the total is always the first line
         })
        EXPECT_FALSE(parse_system_cpu_line(text).has_value()) << text;
}

TEST(Meminfo, UsesMemAvailable) {
    auto m = parse_meminfo(fixture("meminfo_jc"));
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->total_bytes, 3997272ull * 1024);
    EXPECT_EQ(m->available_bytes, 3386876ull * 1024);
    ASSERT_TRUE(m->load_pct.has_value());
    EXPECT_DOUBLE_EQ(*m->load_pct, 100.0 * (3997272.0 - 3386876.0) / 3997272.0);
}

TEST(Meminfo, FallsBackToFreeBuffersAndCachedOnOldKernels) {
    auto m = parse_meminfo(fixture("meminfo_node_exporter"));
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->total_bytes, 3742148ull * 1024);
    EXPECT_EQ(m->available_bytes, (225472ull + 22040ull + 930888ull) * 1024);
}

TEST(Meminfo, OddContentIsAbsent) {
    for (const char* text : {
             "",
             "MemFree: 5 kB\nMemAvailable: 5 kB\n",  // no total
             "MemTotal: abc kB\nMemAvailable: 5 kB\n",
             "MemTotal: 100 kB\n",                  // no way to know what is available
             "MemTotal: 100 kB\nMemFree: 10 kB\n",  // fallback needs all three
             "garbage without colons\n",
         })
        EXPECT_FALSE(parse_meminfo(text).has_value()) << text;

    // Available larger than total (a racy read) never gives negative use.
    auto m = parse_meminfo("MemTotal: 100 kB\nMemAvailable: 150 kB\n");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->available_bytes, m->total_bytes);
    EXPECT_DOUBLE_EQ(m->load_pct.value(), 0.0);
}

#ifndef _WIN32
TEST(SystemStats, ReadsFromAnInjectedProcRoot) {
    velmora::test::TempDir dir;
    velmora::test::write_file(dir / "stat", "cpu  1 2 3 4 5 6 7 8 9 10\n");
    velmora::test::write_file(dir / "meminfo", "MemTotal: 2048 kB\nMemAvailable: 1024 kB\n");
    auto t = read_cpu_times(dir.path());
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->user, 3u);
    auto m = read_memory_status(dir.path());
    ASSERT_TRUE(m.has_value());
    EXPECT_DOUBLE_EQ(m->load_pct.value(), 50.0);

    EXPECT_FALSE(read_cpu_times(dir / "missing").has_value());
    EXPECT_FALSE(read_memory_status(dir / "missing").has_value());
}
#endif

TEST(SystemStats, ThisMachineGivesSaneReadings) {
    auto a = read_cpu_times();
    ASSERT_TRUE(a.has_value());
    EXPECT_GE(a->kernel, a->idle);
    auto b = read_cpu_times();
    ASSERT_TRUE(b.has_value());
    EXPECT_GE(b->idle, a->idle);
    EXPECT_GE(b->kernel, a->kernel);
    EXPECT_GE(b->user, a->user);

    auto m = read_memory_status();
    ASSERT_TRUE(m.has_value());
    EXPECT_GT(m->total_bytes, 0u);
    EXPECT_LE(m->available_bytes, m->total_bytes);
    ASSERT_TRUE(m->load_pct.has_value());
    EXPECT_GE(*m->load_pct, 0.0);
    EXPECT_LE(*m->load_pct, 100.0);
}
