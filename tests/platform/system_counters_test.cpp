// Pressure-stall and vmstat parsers over captured files.
#include "platform/system_counters.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace velmora::platform {
namespace {

std::string proc_file(const std::string& rel) { return test::read_text(test::fixtures_dir() / "proc" / rel); }

TEST(Pressure, ParsesCapturedFiles) {
    struct Case {
        const char* file;
        std::optional<double> some_avg10, full_avg10;
        std::optional<std::uint64_t> some_total, full_total;
    };
    const Case cases[] = {
        {"pressure-procfs/cpu", 0.10, std::nullopt, 15, std::nullopt},  // before 5.13: no "full" line
        {"pressure-procfs/io", 0.10, 0.20, 15, 25},
        {"pressure-velmora-build-host-idle/cpu", 44.26, 0.00, 71210493, 0},  // 5.13+: a "full" line of zeros
        {"pressure-velmora-build-host-dd/io", 2.74, 0.00, 8320744, 5810528},
        {"pressure-thrash-protect-28/memory", 70.24, 57.59, 3559632828ull, 3300487258ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto p = parse_pressure(proc_file(c.file));
        ASSERT_EQ(p.some.has_value(), c.some_avg10.has_value());
        ASSERT_EQ(p.full.has_value(), c.full_avg10.has_value());
        if (p.some) {
            EXPECT_DOUBLE_EQ(p.some->avg10_pct, *c.some_avg10);
            EXPECT_EQ(p.some->total_us, *c.some_total);
        }
        if (p.full) {
            EXPECT_DOUBLE_EQ(p.full->avg10_pct, *c.full_avg10);
            EXPECT_EQ(p.full->total_us, *c.full_total);
        }
    }
}

TEST(Pressure, MalformedLinesAreAbsent) {
    const char* cases[] = {
        "",
        "some avg10=0.10 avg60=2.00 avg300=3.85\n",  // no total
        "some avg10=abc avg60=2.00 avg300=3.85 total=15\n",
        "some avg10=101.00 avg60=2.00 avg300=3.85 total=15\n",  // not a share of time
        "other avg10=0.10 total=15\n",
    };
    for (const char* text : cases) {
        auto p = parse_pressure(text);
        EXPECT_FALSE(p.some) << text;
        EXPECT_FALSE(p.full) << text;
    }
}

TEST(Vmstat, ParsesBothKernelLayouts) {
    auto old_kernel = parse_vmstat(proc_file("vmstat_node_exporter"));
    EXPECT_EQ(old_kernel.major_faults, 507162u);
    EXPECT_EQ(old_kernel.swap_in_pages, 1476u);
    EXPECT_EQ(old_kernel.swap_out_pages, 35045u);
    auto host = parse_vmstat(proc_file("vmstat_velmora_build_host"));
    EXPECT_TRUE(host.major_faults);
    EXPECT_EQ(host.swap_in_pages, 0u);  // no swap: zero, not absent
    auto none = parse_vmstat("nr_free_pages 977769\npgmajfault x\n");
    EXPECT_FALSE(none.major_faults);
    EXPECT_FALSE(none.swap_in_pages);
}

}  // namespace
}  // namespace velmora::platform
