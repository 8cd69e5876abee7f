// The GPU throttle readers over captured card trees.
#include "platform/gpu_throttle.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

fs::path sysfs(const std::string& rel) { return test::fixtures_dir() / "sysfs" / rel; }

GpuDevice card_of(const std::string& machine, const std::string& driver) {
    for (auto& g : list_gpu_devices(sysfs(machine)))
        if (g.driver == driver) return g;
    ADD_FAILURE() << "no " << driver << " card in " << machine;
    return {};
}

TEST(GpuThrottleReader, AmdTableAndPowerCap) {
    GpuDevice gpu;
    gpu.driver = "amdgpu";
    gpu.device_dir = sysfs("amd-rdna3-gpu-metrics/device");
    gpu.hwmon_dirs = {gpu.device_dir / "hwmon/hwmon4"};
    auto r = make_gpu_throttle_reader(gpu);
    ASSERT_TRUE(r);
    auto l = r->read();
    EXPECT_EQ(l.throttle_reasons, gpu_throttle::THERMAL);
    EXPECT_EQ(l.power_limit_w, 236.0);
    // A card without the table (older amdgpu) has no such reader.
    EXPECT_FALSE(make_gpu_throttle_reader(card_of("apu-radeon-desktop-phoenix-rx7800xt", "amdgpu")));
}

TEST(GpuThrottleReader, IntelReasonsOfBothDrivers) {
    struct Case {
        const char* machine;
        const char* driver;
        const char* reason;  // relative to the card folder, set to 1 with the status
        const char* status;
        unsigned want;
    };
    const Case cases[] = {
        {"intel-arc-a380-i915", "i915", "gt/gt0/throttle_reason_pl1", "gt/gt0/throttle_reason_status",
         gpu_throttle::POWER_CAP},
        {"intel-arc-a380-xe", "xe", "device/tile0/gt0/freq0/throttle/reason_thermal",
         "device/tile0/gt0/freq0/throttle/status", gpu_throttle::THERMAL},
        {"intel-arc-a380-xe", "xe", "device/tile0/gt0/freq0/throttle/reason_prochot",
         "device/tile0/gt0/freq0/throttle/status", gpu_throttle::HW_SLOWDOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + " " + c.reason);
        auto captured = card_of(c.machine, c.driver);
        auto r = make_gpu_throttle_reader(captured);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->read().throttle_reasons, 0u);  // as captured: nothing limits the clock
        // The same card with one reason raised, in a copy of its tree.
        test::TempDir copy;
        fs::copy(fs::canonical(captured.card_dir), copy.path(), fs::copy_options::recursive);
        GpuDevice gpu = captured;
        gpu.card_dir = copy.path();
        gpu.runtime_status.clear();
        auto raised = make_gpu_throttle_reader(gpu);
        ASSERT_TRUE(raised);
        test::write_file(copy.path() / c.status, "1\n");
        EXPECT_EQ(raised->read().throttle_reasons, gpu_throttle::OTHER);  // status without a named reason
        test::write_file(copy.path() / c.reason, "1\n");
        EXPECT_EQ(raised->read().throttle_reasons, c.want);
    }
}

}  // namespace
}  // namespace velmora::platform
