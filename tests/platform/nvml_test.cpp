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
    EXPECT_EQ(nvml->read(1), std::nullopt);  // no second GPU
    nvml.reset();
    EXPECT_EQ(fake.calls(),
              "init,count,handle,temperature,utilization,memory,clock,power,handle,shutdown");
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
