// NVML through our declarations, against the fake library the tests build.
#include "platform/nvml.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace velmora::platform {
namespace {

std::filesystem::path fake_path() { return test::test_bin_dir() / FAKE_NVML_FILE; }

// The fake's call log, reached through the same loaded library.
struct FakeLog {
    FakeLog() {
        std::string error;
        lib = DynamicLibrary::open(fake_path(), error);
        EXPECT_TRUE(lib) << error;
        if (lib) {
            log = reinterpret_cast<const char* (*)()>(lib->symbol("fake_nvml_log"));
            reset = reinterpret_cast<void (*)(int)>(lib->symbol("fake_nvml_reset"));
        }
        if (reset) reset(0);
    }
    std::string calls() const { return log ? log() : "?"; }
    std::unique_ptr<DynamicLibrary> lib;
    const char* (*log)() = nullptr;
    void (*reset)(int) = nullptr;
};

TEST(Nvml, ReadsTheFirstDevice) {
    FakeLog fake;
    std::string error;
    auto nvml = Nvml::load({fake_path()}, error);
    ASSERT_TRUE(nvml) << error;
    EXPECT_EQ(nvml->device_count(), 1u);
    auto r = nvml->read(0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->temp_c, 61.0);
    EXPECT_EQ(r->load_pct, 87.0);
    EXPECT_EQ(r->vram_used_mb, 3072.0);
    EXPECT_EQ(r->vram_total_mb, 8192.0);
    EXPECT_EQ(r->core_clock_mhz, 1845.0);
    EXPECT_EQ(r->power_w, 142.5);
    EXPECT_EQ(r->power_limit_w, 220.0);
    EXPECT_EQ(r->throttle_reasons, gpu_throttle::POWER_CAP);  // idle + SW power cap: idle is no limit
    EXPECT_EQ(nvml->read(1), std::nullopt);                   // no second GPU
    nvml.reset();
    EXPECT_EQ(fake.calls(),
              "init,count,handle,temperature,utilization,memory,clock,power,power_limit,throttle,handle,shutdown");
}

TEST(Nvml, ThrottleReasonsTheDriverRefusesAreAbsent) {
    FakeLog fake;
    auto set = reinterpret_cast<void (*)(unsigned long long, bool)>(fake.lib->symbol("fake_nvml_set_throttle"));
    ASSERT_TRUE(set);
    std::string error;
    auto nvml = Nvml::load({fake_path()}, error);
    ASSERT_TRUE(nvml) << error;
    set(0, false);
    auto r = nvml->read(0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->throttle_reasons, std::nullopt);
    EXPECT_EQ(r->temp_c, 61.0);  // the other readings stay
    set(0x1, true);
    EXPECT_EQ(nvml->read(0)->throttle_reasons, 0u);  // idle alone: nothing limits the clock
}

// nvmlClocksThrottleReason* masks as the driver reports them.
TEST(Nvml, ThrottleReasonMasks) {
    struct Case {
        unsigned long long mask;
        unsigned bits;
    } cases[] = {
        {0x0, 0},
        {0x1, 0},
        {0x4, gpu_throttle::POWER_CAP},
        {0x20, gpu_throttle::THERMAL},
        {0x40, gpu_throttle::THERMAL},
        {0x8, gpu_throttle::HW_SLOWDOWN},
        {0x80, gpu_throttle::HW_SLOWDOWN},
        {0x2 | 0x10 | 0x100, gpu_throttle::OTHER},
        {0x4 | 0x20, gpu_throttle::POWER_CAP | gpu_throttle::THERMAL},
    };
    for (const auto& c : cases) EXPECT_EQ(nvml_throttle_reasons(c.mask), c.bits) << std::hex << c.mask;
}

TEST(Nvml, TriesCandidatesInOrder) {
    FakeLog fake;
    std::string error;
    auto missing = test::test_bin_dir() / "no-such-nvml-library";
    auto nvml = Nvml::load({missing, fake_path()}, error);
    ASSERT_TRUE(nvml) << error;
    EXPECT_EQ(nvml->library_path(), fake_path());
    nvml.reset();
    EXPECT_FALSE(Nvml::load({missing}, error));
    EXPECT_NE(error.find("no-such-nvml-library"), std::string::npos) << error;
    EXPECT_FALSE(Nvml::load({}, error));
}

TEST(Nvml, InitFailureLoadsNothing) {
    FakeLog fake;
    fake.reset(9);  // NVML_ERROR_DRIVER_NOT_LOADED
    std::string error;
    EXPECT_FALSE(Nvml::load({fake_path()}, error));
    EXPECT_NE(error.find("nvmlInit_v2 returned 9"), std::string::npos) << error;
    EXPECT_EQ(fake.calls(), "init");  // no shutdown for a library that never initialised
}

}  // namespace
}  // namespace velmora::platform
