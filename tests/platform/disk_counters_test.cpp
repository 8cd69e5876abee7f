#include "platform/disk_counters.hpp"

#include <gtest/gtest.h>

#include "platform/atomic_file.hpp"
#include "support/test_support.hpp"

using namespace velmora::platform;
using velmora::test::fixtures_dir;

namespace {

std::string fixture(const std::string& name) {
    auto text = velmora::platform::read_file(fixtures_dir() / "proc" / name);
    EXPECT_TRUE(text.has_value()) << name;
    return text.value_or("");
}

// No /sys/block there: devices are judged by their names.
const std::filesystem::path NO_SYS = "/velmora-no-such-sys-root";

auto by_name = [](std::string_view name) { return counts_as_disk(name, NO_SYS); };

std::string row(const std::string& name, unsigned long long sectors_read, unsigned long long sectors_written) {
    return "   8       0 " + name + " 100 0 " + std::to_string(sectors_read) + " 10 200 0 " +
           std::to_string(sectors_written) + " 20 0 30 30\n";
}

}  // namespace

TEST(Diskstats, CountsOnlyWholeDisks) {
    // jc: loop0..8, sda, sda1..3, sr0, dm-0 — only sda counts.
    auto jc = parse_diskstats(fixture("diskstats_jc"), by_name);
    ASSERT_TRUE(jc.has_value());
    EXPECT_EQ(jc->read_bytes, 892828ull * 512);
    EXPECT_EQ(jc->written_bytes, 715384ull * 512);

    // node_exporter: sda, sdb, sdc, vda, mmcblk0 and nvme0n1 count; ram*, loop*,
    // dm-*, fd0, sr0 and every partition do not. 14-, 18- and 20-field rows.
    auto ne = parse_diskstats(fixture("diskstats_node_exporter"), by_name);
    ASSERT_TRUE(ne.has_value());
    EXPECT_EQ(ne->read_bytes, (1003346126ull + 1560 + 32670882 + 4643973 + 9657779 + 1657779) * 512);
    EXPECT_EQ(ne->written_bytes, (505697032ull + 0 + 213637440 + 39451633 + 1972905 + 172905) * 512);
}

TEST(Diskstats, MalformedContentIsAbsent) {
    for (std::string text : {
             std::string(""), std::string("\n\n"),
             std::string("   8       0 sda 1 2 3 4 5 6 7\n"),  // too few fields
             row("sda", 1, 2) + "   8 0 sdb 1 2 x 4 5 6 7 8 9 10 11\n",
             row("sda", 1, 2) + "   8       0 sdb 1 2 3",  // cut off
         })
        EXPECT_FALSE(parse_diskstats(text, by_name).has_value()) << text;
}

TEST(Diskstats, PartitionNames) {
    struct Case {
        const char* name;
        bool partition;
    };
    for (auto c :
         {Case{"sda", false}, Case{"sda1", true}, Case{"sdab12", true}, Case{"vdb", false}, Case{"vdb2", true},
          Case{"xvda1", true}, Case{"hdc3", true}, Case{"nvme0n1", false}, Case{"nvme0n1p2", true},
          Case{"nvme10n12", false}, Case{"mmcblk0", false}, Case{"mmcblk0p1", true}, Case{"mmcblk0boot0", false}})
        EXPECT_EQ(looks_like_partition(c.name), c.partition) << c.name;
}

TEST(Diskstats, SysBlockDecidesWhenPresent) {
    velmora::test::TempDir sys;
    for (const char* d : {"sda", "nvme0n1", "loop0", "dm-0", "zram0", "cciss!c0d0"})
        std::filesystem::create_directories(sys / "block" / d);
    EXPECT_TRUE(counts_as_disk("sda", sys.path()));
    EXPECT_TRUE(counts_as_disk("nvme0n1", sys.path()));
    EXPECT_FALSE(counts_as_disk("sda1", sys.path()));   // partitions are not in /sys/block
    EXPECT_FALSE(counts_as_disk("loop0", sys.path()));  // listed there, but never a real disk
    EXPECT_FALSE(counts_as_disk("dm-0", sys.path()));   // would count its disk twice
    EXPECT_FALSE(counts_as_disk("zram0", sys.path()));
    EXPECT_FALSE(counts_as_disk("vdz", sys.path()));  // not a device of this machine
    EXPECT_TRUE(counts_as_disk("cciss/c0d0", sys.path()));
}

TEST(DiskstatsCounters, RatesOverTheMonotonicTime) {
    velmora::test::TempDir proc;
    velmora::common::ManualClock clock;
    const auto file = proc / "diskstats";
    velmora::test::write_file(file, row("sda", 1000, 2000) + row("sda1", 1000, 2000) + row("loop0", 5, 5));
    DiskstatsCounters counters(proc.path(), NO_SYS, clock);
    ASSERT_TRUE(counters.ok());

    // 2 s later: 4096 sectors (2 MiB) read, 2048 sectors (1 MiB) written on the disk.
    clock.advance(2.0);
    velmora::test::write_file(file,
                              row("sda", 1000 + 4096, 2000 + 2048) + row("sda1", 9999, 9999) + row("loop0", 9, 9));
    auto r = counters.sample();
    EXPECT_DOUBLE_EQ(r.read_bytes_per_sec.value(), 1048576.0);
    EXPECT_DOUBLE_EQ(r.write_bytes_per_sec.value(), 524288.0);

    // A broken file gives both absent and keeps the baseline.
    clock.advance(1.0);
    velmora::test::write_file(file, "garbage\n");
    auto broken = counters.sample();
    EXPECT_FALSE(broken.read_bytes_per_sec.has_value());
    EXPECT_FALSE(broken.write_bytes_per_sec.has_value());

    // A disk that went away makes the sum drop: zero, not negative.
    clock.advance(1.0);
    velmora::test::write_file(file, row("sda", 10, 10));
    auto dropped = counters.sample();
    EXPECT_DOUBLE_EQ(dropped.read_bytes_per_sec.value(), 0.0);
    EXPECT_DOUBLE_EQ(dropped.write_bytes_per_sec.value(), 0.0);

    counters.close();
    clock.advance(1.0);
    EXPECT_FALSE(counters.sample().read_bytes_per_sec.has_value());
}

TEST(DiskstatsCounters, AFirstFailedReadingOnlySetsTheBaselineLater) {
    velmora::test::TempDir proc;
    velmora::common::ManualClock clock;
    DiskstatsCounters counters(proc.path(), NO_SYS, clock);
    EXPECT_FALSE(counters.ok());
    velmora::test::write_file(proc / "diskstats", row("vda", 0, 0));
    clock.advance(1.0);
    EXPECT_FALSE(counters.sample().read_bytes_per_sec.has_value());
    velmora::test::write_file(proc / "diskstats", row("vda", 2048, 0));
    clock.advance(1.0);
    EXPECT_DOUBLE_EQ(counters.sample().read_bytes_per_sec.value(), 1048576.0);
}

TEST(DiskCounters, ThisMachineOpensOrFallsThroughCleanly) {
    // Linux: /proc/diskstats; Wine has no disk counters, so the search ends with nothing.
    auto counters = open_disk_counters();
    if (!counters) GTEST_SKIP() << "no disk counters on this machine";
    auto r = counters->sample();
    if (r.read_bytes_per_sec) {
        EXPECT_GE(*r.read_bytes_per_sec, 0.0);
    }
    if (r.write_bytes_per_sec) {
        EXPECT_GE(*r.write_bytes_per_sec, 0.0);
    }
    counters->close();
    EXPECT_FALSE(counters->sample().read_bytes_per_sec.has_value());
}
