// The amdgpu gpu_metrics table by its version header.
#include "platform/gpu_throttle.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "support/test_support.hpp"

namespace velmora::platform {
namespace {

std::vector<unsigned char> rdna3_table() {
    std::ifstream in(test::fixtures_dir() / "sysfs/amd-rdna3-gpu-metrics/device/gpu_metrics", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A table of `size` bytes with the given header and the 64-bit word `indep` at `at` (0: none).
std::vector<unsigned char> table(int format, int content, std::size_t size, std::size_t at, std::uint64_t indep) {
    std::vector<unsigned char> b(size, 0xFF);
    b[0] = static_cast<unsigned char>(size & 0xFF);
    b[1] = static_cast<unsigned char>(size >> 8);
    b[2] = static_cast<unsigned char>(format);
    b[3] = static_cast<unsigned char>(content);
    for (int i = 0; at >= 4 && i < 8 && at + i < size; ++i) b[at + i] = static_cast<unsigned char>(indep >> (8 * i));
    return b;
}

TEST(GpuMetrics, ReadsTheRdna3Table) {
    auto bytes = rdna3_table();
    ASSERT_EQ(bytes.size(), 120u);
    auto t = parse_gpu_metrics(bytes);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->format, 1);
    EXPECT_EQ(t->content, 3);
    ASSERT_TRUE(t->indep_throttle);
    EXPECT_EQ(*t->indep_throttle, 1ull << 36);  // TEMP_HOTSPOT
    EXPECT_EQ(amd_throttle_reasons(*t->indep_throttle), gpu_throttle::THERMAL);
}

TEST(GpuMetrics, EveryVersionByItsHeader) {
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        bool table;
        std::optional<std::uint64_t> indep;
    };
    const std::uint64_t ppt = 1ull << 0, tdc = 1ull << 16, prochot = 1ull << 46, fit = 1ull << 57;
    const Case cases[] = {
        {"1.3", table(1, 3, 120, 112, ppt), true, ppt},
        {"2.2", table(2, 2, 128, 120, tdc), true, tdc},
        {"2.3", table(2, 3, 152, 120, prochot), true, prochot},
        {"2.4", table(2, 4, 168, 120, fit), true, fit},
        // Only the ASIC-dependent word, whose bits differ per chip: no reasons.
        {"1.0", table(1, 0, 100, 0, 0), true, std::nullopt},
        {"1.1", table(1, 1, 96, 0, 0), true, std::nullopt},
        {"1.2", table(1, 2, 104, 0, 0), true, std::nullopt},
        {"1.4", table(1, 4, 296, 0, 0), true, std::nullopt},
        {"1.5", table(1, 5, 360, 0, 0), true, std::nullopt},
        {"2.0", table(2, 0, 112, 0, 0), true, std::nullopt},
        {"2.1", table(2, 1, 120, 0, 0), true, std::nullopt},
        {"3.0", table(3, 0, 264, 0, 0), true, std::nullopt},  // throttle residency counters, no status
        {"1.3 cut short", table(1, 3, 116, 112, ppt), true, std::nullopt},
        {"header larger than the file",
         [] {
             auto b = table(1, 3, 120, 112, ppt);
             b.resize(100);
             return b;
         }(),
         false, std::nullopt},
        {"unknown format 7", table(7, 0, 64, 0, 0), false, std::nullopt},
        {"three bytes", {0x78, 0x00, 0x01}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = parse_gpu_metrics(c.bytes);
        ASSERT_EQ(t.has_value(), c.table);
        if (t) {
            EXPECT_EQ(t->indep_throttle, c.indep);
        }
    }
}

TEST(GpuMetrics, ThrottlerBitsByGroup) {
    struct Case {
        std::uint64_t bits;
        unsigned reasons;
    } cases[] = {
        {0, 0},
        {1ull << 4, gpu_throttle::POWER_CAP},     // SPL
        {1ull << 22, gpu_throttle::CURRENT},      // EDC_GFX
        {1ull << 34, gpu_throttle::THERMAL},      // TEMP_MEM
        {1ull << 44, gpu_throttle::HW_SLOWDOWN},  // VRHOT0
        {1ull << 56, gpu_throttle::OTHER},        // PPM
        {(1ull << 0) | (1ull << 36), gpu_throttle::POWER_CAP | gpu_throttle::THERMAL},
    };
    for (const auto& c : cases) EXPECT_EQ(amd_throttle_reasons(c.bits), c.reasons) << std::hex << c.bits;
}

}  // namespace
}  // namespace velmora::platform
