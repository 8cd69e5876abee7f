// The NVIDIA source: NVML before nvidia-smi, nvidia-smi when NVML cannot be
// loaded, and a sleeping card asked by neither.
#include "telemetry/nvidia_gpu.hpp"

#include <gtest/gtest.h>

#include "telemetry/fake_env.hpp"
#include "platform/dynamic_library.hpp"
#include "platform/gpu_throttle_reasons.hpp"
#include "support/test_support.hpp"

namespace velmora::telemetry {
namespace {

namespace fs = std::filesystem;

fs::path fake_nvml() { return test::test_bin_dir() / FAKE_NVML_FILE; }

struct Fixture : ::testing::Test {
    Fixture() {
        std::string error;
        lib = platform::DynamicLibrary::open(fake_nvml(), error);
        EXPECT_TRUE(lib) << error;
        if (lib) {
            log = reinterpret_cast<const char* (*)()>(lib->symbol("fake_nvml_log"));
            reset = reinterpret_cast<void (*)(int)>(lib->symbol("fake_nvml_reset"));
        }
        if (reset) reset(0);
        test::write_file(tmp / "smi.txt", "65, 97, 7345, 12282\n");
        env.set("VELMORA_FAKE_OUTPUT", (tmp / "smi.txt").string());
    }
    std::string calls() const { return log ? log() : "?"; }
    NvidiaGpuOptions options(std::vector<fs::path> nvml) {
        NvidiaGpuOptions o;
        o.nvml_candidates = std::move(nvml);
        o.smi_tool = test::test_bin_dir() / test::fake_tool_name();
        o.clock = &clock;
        o.asleep = [this] { return asleep; };
        o.log = [this](const std::string& line) { lines.push_back(line); };
        return o;
    }
    test::TempDir tmp;
    test::ScopedEnv env;
    common::ManualClock clock;
    bool asleep = false;
    std::vector<std::string> lines;
    std::unique_ptr<platform::DynamicLibrary> lib;
    const char* (*log)() = nullptr;
    void (*reset)(int) = nullptr;
};

TEST_F(Fixture, NvmlIsPreferredOverNvidiaSmi) {
    NvidiaGpuReader reader(options({fake_nvml()}));
    reader.start();
    auto m = reader.read();
    ASSERT_TRUE(m);
    EXPECT_EQ(reader.backend(), NvidiaGpuReader::Backend::NVML);
    EXPECT_EQ(m->gpu_temp_c, 61.0);
    EXPECT_EQ(m->gpu_load_pct, 87.0);
    EXPECT_EQ(m->vram_used_mb, 3072.0);
    EXPECT_EQ(m->vram_total_mb, 8192.0);
    EXPECT_EQ(m->gpu_core_clock_mhz, 1845.0);
    EXPECT_EQ(m->gpu_power_w, 142.5);
    EXPECT_EQ(m->gpu_power_limit_w, 220.0);
    EXPECT_EQ(m->gpu_throttle_reasons, platform::gpu_throttle::POWER_CAP);
    EXPECT_FALSE(m->asleep);
    reader.stop();
    EXPECT_EQ(reader.smi().runs(), 0);  // not one child process
    EXPECT_TRUE(lines.empty());
}

TEST_F(Fixture, NvidiaSmiWhenNvmlFailsToLoad) {
    struct Case {
        const char* what;
        std::vector<fs::path> nvml;
        int init_result;
    };
    const Case cases[] = {
        {"no library", {test::test_bin_dir() / "no-such-nvml"}, 0},
        {"library present, driver not loaded", {fake_nvml()}, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        if (reset) reset(c.init_result);
        NvidiaGpuReader reader(options(c.nvml));
        auto m = reader.read();  // not started: one synchronous query
        ASSERT_TRUE(m);
        EXPECT_EQ(reader.backend(), NvidiaGpuReader::Backend::NVIDIA_SMI);
        EXPECT_EQ(m->gpu_temp_c, 65.0);
        EXPECT_EQ(m->vram_total_mb, 12282.0);
        EXPECT_EQ(m->gpu_power_w, std::nullopt);  // nvidia-smi's query has no power
        EXPECT_EQ(reader.smi().runs(), 1);
        ASSERT_EQ(lines.size(), 1u);  // logged once
        EXPECT_NE(lines[0].find("nvidia-smi takes over"), std::string::npos) << lines[0];
    }
}

TEST_F(Fixture, SleepingCardIsAskedByNeither) {
    asleep = true;
    for (auto nvml : {std::vector<fs::path>{fake_nvml()}, std::vector<fs::path>{test::test_bin_dir() / "none"}}) {
        if (reset) reset(0);
        NvidiaGpuReader reader(options(nvml));
        reader.start();
        for (int i = 0; i < 3; ++i) {
            auto m = reader.read();
            ASSERT_TRUE(m);
            EXPECT_TRUE(m->asleep);
            EXPECT_EQ(m->gpu_temp_c, std::nullopt);
            EXPECT_EQ(m->vram_used_mb, std::nullopt);
            clock.advance(1.0);
        }
        reader.stop();
        EXPECT_EQ(calls(), "");  // not even nvmlInit_v2: it would wake the card
        EXPECT_EQ(reader.smi().runs(), 0);
    }
}

TEST_F(Fixture, CardWakesAndSleepsAgain) {
    asleep = true;
    NvidiaGpuReader reader(options({fake_nvml()}));
    reader.start();
    EXPECT_TRUE(reader.read()->asleep);
    asleep = false;
    EXPECT_EQ(reader.read()->gpu_temp_c, 61.0);  // NVML loaded on the first awake read
    asleep = true;
    std::string before = calls();
    EXPECT_TRUE(reader.read()->asleep);
    EXPECT_EQ(calls(), before);
}

}  // namespace
}  // namespace velmora::telemetry
