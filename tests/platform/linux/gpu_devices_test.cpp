// The GPU model over real drm trees, composed into machines.
#include "platform/gpu_devices.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/linux/kept_file.hpp"
#include "support/test_support.hpp"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

fs::path machine(const std::string& name) { return test::fixtures_dir() / "sysfs" / name; }

TEST(GpuDevices, ClassifiedFromKernelEvidence) {
    struct Case {
        const char* machine;
        std::vector<std::pair<std::string, GpuRole>> cards;  // driver, role, in card order
        std::optional<std::string> discrete, integrated;     // driver of the chosen cards
    };
    using R = GpuRole;
    const Case cases[] = {
        {"hybrid-laptop-phoenix-rtx4080", {{"nvidia", R::Discrete}, {"amdgpu", R::Integrated}}, "nvidia", "amdgpu"},
        {"apu-radeon-desktop-phoenix-rx7800xt",
         {{"amdgpu", R::Integrated}, {"amdgpu", R::Discrete}},
         "amdgpu",
         "amdgpu"},
        {"handheld-apu-strixpoint", {{"amdgpu", R::Integrated}}, std::nullopt, "amdgpu"},
        {"intel-cometlake-arc-b580", {{"i915", R::Integrated}, {"xe", R::Discrete}}, "xe", "i915"},
        {"intel-arc-a380-i915", {{"i915", R::Discrete}}, "i915", std::nullopt},
        {"amd-desktop-x570i", {{"amdgpu", R::Discrete}}, "amdgpu", std::nullopt},  // hwmon only, no class/drm
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        auto gpus = list_gpu_devices(machine(c.machine));
        ASSERT_EQ(gpus.size(), c.cards.size());
        for (std::size_t i = 0; i < gpus.size(); ++i) {
            EXPECT_EQ(gpus[i].driver, c.cards[i].first);
            EXPECT_EQ(gpus[i].role, c.cards[i].second) << gpus[i].evidence;
            EXPECT_FALSE(gpus[i].evidence.empty());
        }
        auto choice = choose_gpus(gpus);
        EXPECT_EQ(choice.discrete ? std::optional<std::string>(gpus[*choice.discrete].driver) : std::nullopt,
                  c.discrete);
        EXPECT_EQ(choice.integrated ? std::optional<std::string>(gpus[*choice.integrated].driver) : std::nullopt,
                  c.integrated);
    }
}

TEST(GpuDevices, CardFacts) {
    auto gpus = list_gpu_devices(machine("hybrid-laptop-phoenix-rtx4080"));
    ASSERT_EQ(gpus.size(), 2u);  // the APU's hwmon6 in class/hwmon is the card's own, not a second GPU
    EXPECT_EQ(gpus[0].pci_slot, "0000:01:00.0");
    EXPECT_EQ(gpus[0].vendor_id, 0x10deu);
    EXPECT_EQ(gpus[0].device_id, 0x2704u);
    EXPECT_TRUE(gpus[0].hwmon_dirs.empty());
    EXPECT_FALSE(gpus[0].runtime_status.empty());
    EXPECT_EQ(gpus[1].card, "card1");
    EXPECT_TRUE(gpus[1].boot_vga);
    EXPECT_EQ(gpus[1].vram_total_bytes, 4294967296.0);  // the APU's carve-out: no evidence of a discrete card
}

TEST(GpuDevices, MostVramWinsAmongDiscreteCards) {
    auto card = [](double vram, bool boot) {
        GpuDevice g;
        g.role = GpuRole::Discrete;
        if (vram > 0) g.vram_total_bytes = vram;
        g.boot_vga = boot;
        return g;
    };
    EXPECT_EQ(choose_gpus({card(8e9, true), card(16e9, false)}).discrete, 1u);
    EXPECT_EQ(choose_gpus({card(8e9, false), card(8e9, true)}).discrete, 1u);
    EXPECT_EQ(choose_gpus({card(0, false), card(0, false)}).discrete, 0u);
    EXPECT_EQ(choose_gpus({}).discrete, std::nullopt);
}

TEST(GpuDevices, SuspendProbeReadsRuntimeStatus) {
    test::TempDir dir;
    fs::copy(machine("hybrid-laptop-phoenix-rtx4080"), dir.path(), fs::copy_options::recursive);
    auto gpus = list_gpu_devices(dir.path());
    ASSERT_FALSE(gpus.empty());
    auto asleep = make_suspend_probe(gpus[0]);
    EXPECT_FALSE(asleep());
    { std::ofstream(gpus[0].runtime_status, std::ios::trunc) << "suspended\n"; }
    EXPECT_TRUE(asleep());
    EXPECT_FALSE(make_suspend_probe(gpus[1])());  // no status file: never asleep
}

// seq_file hands /proc/cpuinfo out one batch of records per read(): a short
// read is not the end of the file.
TEST(KeptFile, ReadsSeqFileToTheEnd) {
    std::ifstream in("/proc/cpuinfo");
    std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(expected.size(), 4096u);  // more than one read's worth on any multi-core machine
    linux_detail::KeptFile f("/proc/cpuinfo");
    std::string buf;
    ASSERT_TRUE(f.read_all(buf));
    auto processors = [](std::string_view t) {
        std::size_t n = 0;
        for (auto p = t.find("\nprocessor"); p != std::string_view::npos; p = t.find("\nprocessor", p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(processors(std::string_view(buf.data(), f.last_length())), processors(expected));
}

}  // namespace
}  // namespace velmora::platform
