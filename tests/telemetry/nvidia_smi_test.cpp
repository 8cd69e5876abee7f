#include "telemetry/nvidia_smi.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "telemetry/fake_env.hpp"
#include "support/test_support.hpp"

namespace velmora::telemetry {
namespace {

using Metrics = NvidiaSmiMetrics;

void expect_metrics(const std::optional<Metrics>& m, std::optional<double> t, std::optional<double> l,
                    std::optional<double> u, std::optional<double> total) {
    ASSERT_TRUE(m);
    EXPECT_EQ(m->gpu_temp_c, t);
    EXPECT_EQ(m->gpu_load_pct, l);
    EXPECT_EQ(m->vram_used_mb, u);
    EXPECT_EQ(m->vram_total_mb, total);
}

TEST(NvidiaSmiParse, Lines) {
    struct Case {
        const char* what;
        const char* output;
        bool present;
        std::optional<double> t, l, u, total;
    };
    const Case cases[] = {
        {"one gpu", "65, 97, 7345, 12282\n", true, 65.0, 97.0, 7345.0, 12282.0},
        {"na temperature", "[N/A], 97, 7345, 12282", true, std::nullopt, 97.0, 7345.0, 12282.0},
        {"two gpus: first counts", "60, 36, 2856, 11175\r\n49, 0, 4, 6078\r\n", true, 60.0, 36.0, 2856.0, 11175.0},
        {"bare NA, empty, text, unsupported", "N/A, , abc, [Not Supported]", true, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
        {"extra columns ignored (i3pystatus capture)", "2004, 2004, 0, 44, [N/A], 0, 0", true, 2004.0, 2004.0, 0.0,
         44.0},
        {"decimals, leading blank lines", "\n\n  45.5 ,3,1.25,8192  ", true, 45.5, 3.0, 1.25, 8192.0},
        {"units are not numbers", "36, 20 %, 682 MiB, 5934 MiB", true, 36.0, std::nullopt, std::nullopt, std::nullopt},
        {"too few parts", "65, 97, 7345", false, {}, {}, {}, {}},
        {"empty", "   \n", false, {}, {}, {}, {}},
        {"garbage",
         "NVIDIA-SMI has failed because it couldn't communicate with the NVIDIA driver.",
         false,
         {},
         {},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = parse_nvidia_smi_output(c.output);
        ASSERT_EQ(m.has_value(), c.present);
        if (c.present) expect_metrics(m, c.t, c.l, c.u, c.total);
    }
    EXPECT_FALSE(parse_nvidia_smi_value("nan"));
    EXPECT_FALSE(parse_nvidia_smi_value("inf"));
    EXPECT_FALSE(parse_nvidia_smi_value("12abc"));
}

TEST(NvidiaSmiLocate, PathFirstThenFixedLocations) {
    auto none_on_path = [](const std::string&) { return std::optional<std::filesystem::path>(); };
    auto on_path = [](const std::string& name) { return std::optional<std::filesystem::path>("/usr/bin/" + name); };
    auto all_exist = [](const std::filesystem::path&) { return true; };
    auto only_nvsmi = [](const std::filesystem::path& p) { return p.string().find("NVSMI") != std::string::npos; };
    auto nothing = [](const std::filesystem::path&) { return false; };
    EXPECT_EQ(locate_nvidia_smi(on_path, all_exist), std::filesystem::path("/usr/bin/nvidia-smi"));
    EXPECT_EQ(locate_nvidia_smi(none_on_path, all_exist),
              std::filesystem::path("C:\\Windows\\System32\\nvidia-smi.exe"));
    EXPECT_EQ(locate_nvidia_smi(none_on_path, only_nvsmi),
              std::filesystem::path("C:\\Program Files\\NVIDIA Corporation\\NVSMI\\nvidia-smi.exe"));
    EXPECT_FALSE(locate_nvidia_smi(none_on_path, nothing));
}

class NvidiaSmiFake : public ::testing::Test {
protected:
    std::filesystem::path fake() const { return test::test_bin_dir() / test::fake_tool_name(); }
    void output(const std::string& text) {
        test::write_file(dir / "out.txt", text);
        env.set("VELMORA_FAKE_OUTPUT", (dir / "out.txt").string());
    }
    test::TempDir dir;
    test::ScopedEnv env;
};

TEST_F(NvidiaSmiFake, QueriesWithTheExactArgumentsAndRateLimits) {
    env.set("VELMORA_FAKE_ARGS_OUT", (dir / "args.txt").string());
    output("65, 97, 7345, 12282\n");
    common::ManualClock clock;
    NvidiaSmiReader reader(1.0, fake(), clock);
    expect_metrics(reader.read(), 65.0, 97.0, 7345.0, 12282.0);
    EXPECT_EQ(test::read_text(dir / "args.txt"),
              "--query-gpu=temperature.gpu,utilization.gpu,memory.used,memory.total\n"
              "--format=csv,noheader,nounits\n");
    output("70, 50, 100, 12282\n");
    clock.advance(0.5);
    EXPECT_EQ(reader.read()->gpu_temp_c, 65.0);  // younger than the interval: no new run
    clock.advance(0.5);
    EXPECT_EQ(reader.read()->gpu_temp_c, 70.0);
    // A broken output later keeps the last good result.
    output("garbage\n");
    clock.advance(1.0);
    EXPECT_EQ(reader.read()->gpu_temp_c, 70.0);
}

// Real captured lines printed by the stand-in tool: the first four fields count.
TEST_F(NvidiaSmiFake, CapturedOutputs) {
    struct Case {
        const char* file;
        std::optional<double> t, l, u, total;
    };
    const Case cases[] = {
        {"nounits_1gpu_fan_NA__i3pystatus-pr776.txt", 2004.0, 2004.0, 0.0, 44.0},
        {"nounits_1gpu_rtx2080_bare_NA__ricks-lab-gpu-utils-issue83.txt", 200.0, 105.0, 292.0, 7979.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        env.set("VELMORA_FAKE_OUTPUT", (test::fixtures_dir() / "nvidia" / c.file).string());
        NvidiaSmiReader reader(1.0, fake());
        expect_metrics(reader.read(), c.t, c.l, c.u, c.total);
    }
}

TEST_F(NvidiaSmiFake, FailuresBeforeAnySuccessBackOff) {
    output("");
    common::ManualClock clock;
    NvidiaSmiReader reader(1.0, fake(), clock);
    env.set("VELMORA_FAKE_ARGS_OUT", (dir / "args.txt").string());
    reader.poll_once();
    EXPECT_TRUE(std::filesystem::exists(dir / "args.txt"));
    std::filesystem::remove(dir / "args.txt");
    output("65, 97, 7345, 12282\n");
    clock.advance(14.5);
    reader.poll_once();  // still backing off: the tool is not run
    EXPECT_FALSE(std::filesystem::exists(dir / "args.txt"));
    clock.advance(0.5);
    reader.poll_once();
    EXPECT_TRUE(std::filesystem::exists(dir / "args.txt"));
    EXPECT_EQ(reader.read()->gpu_temp_c, 65.0);
}

TEST_F(NvidiaSmiFake, HangingOrFloodingToolGivesLastResult) {
    common::ManualClock clock;
    NvidiaSmiReader reader(1.0, fake(), clock);
    env.set("VELMORA_FAKE_HANG_SEC", "30");
    output("65, 97, 7345, 12282\n");
    EXPECT_FALSE(reader.read());  // killed at the 2 s limit, before any result
    env.set("VELMORA_FAKE_HANG_SEC", "");
    EXPECT_EQ(reader.read()->gpu_temp_c, 65.0);
    clock.advance(2.0);
    // Far past the 64 KiB capture cap, yet small enough to finish inside the 2 s limit under Wine.
    env.set("VELMORA_FAKE_FLOOD_MB", "2");
    output("66, 97, 7345, 12282\n");
    EXPECT_EQ(reader.read()->gpu_temp_c, 66.0);  // the first line still counts; the flood is dropped
}

TEST_F(NvidiaSmiFake, BackgroundThreadServesTheCache) {
    output("55, 10, 1000, 8192\n");
    NvidiaSmiReader reader(0.1, fake());
    reader.start();
    std::optional<Metrics> m;
    for (int i = 0; i < 500 && !(m = reader.read()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    reader.stop();
    expect_metrics(m, 55.0, 10.0, 1000.0, 8192.0);
}

TEST(NvidiaSmiReaderTest, NoToolMeansNothingRuns) {
    NvidiaSmiReader reader(1.0, std::nullopt);
    reader.start();
    EXPECT_FALSE(reader.read());
    reader.stop();
    NvidiaSmiReader missing(1.0, std::filesystem::path("/nonexistent/nvidia-smi"));
    EXPECT_FALSE(missing.read());
}

TEST_F(NvidiaSmiFake, FoundOnThePath) {
    auto bin = dir.path() / "bin";
    std::filesystem::create_directories(bin);
#ifdef _WIN32
    auto name = bin / "nvidia-smi.exe";
    const char sep = ';';
#else
    auto name = bin / "nvidia-smi";
    const char sep = ':';
#endif
    std::filesystem::copy_file(fake(), name);
    const char* old = std::getenv("PATH");
    env.set("PATH", bin.string() + sep + (old ? old : ""));
    auto found = find_nvidia_smi();
    ASSERT_TRUE(found);
    EXPECT_TRUE(std::filesystem::equivalent(*found, name));

    // The reader locates it by itself; two GPUs, the first without a temperature.
    output("[N/A], 36, 2856, 11175\r\n49, 0, 4, 6078\r\n");
    NvidiaSmiReader reader;
    ASSERT_TRUE(reader.tool());
    expect_metrics(reader.read(), std::nullopt, 36.0, 2856.0, 11175.0);
}

}  // namespace
}  // namespace velmora::telemetry
