// The managed sensor shim and its protocol, run for real: Mono hosts the shim
// in this process, the shim drives our stand-in LibreHardwareMonitorLib,
// which serves the library's own sensor dumps, and the tree comes back
// through one frame per poll.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>

#include "telemetry/sensor_tree_reader.hpp"
#include "lhm_json_tree.hpp"
#include "mono_host.hpp"
#include "platform/lhm_shim_provider.hpp"
#include "support/counting_provider.hpp"
#include "support/test_support.hpp"

namespace velmora::telemetry {
namespace {

namespace fs = std::filesystem;

const char* const REAL_DUMP = "data_7800x3d_4080super.json";
const char* const COMPOSED = "data_composed_i5_13400_pt.json";

fs::path fixture(const char* name) { return test::fixtures_dir() / "lhm" / name; }
fs::path shim() { return test::test_bin_dir() / platform::LHM_SHIM_FILE; }

// A folder holding the stand-in library, as vendor/lhm would hold the real one.
struct LibraryFolder {
    test::TempDir dir;
    LibraryFolder() {
        fs::copy_file(test::test_bin_dir() / "lhm_standin" / platform::LHM_LIBRARY_FILE,
                      dir / platform::LHM_LIBRARY_FILE);
    }
};

// The stand-in reads these at Open / Update; each test sets what it needs.
struct StandinEnv {
    explicit StandinEnv(const fs::path& tree) {
        setenv("VELMORA_STANDIN_TREE", tree.c_str(), 1);
        unsetenv("VELMORA_STANDIN_FAIL");
    }
    ~StandinEnv() {
        unsetenv("VELMORA_STANDIN_TREE");
        unsetenv("VELMORA_STANDIN_FAIL");
    }
    void fail(const char* step) { setenv("VELMORA_STANDIN_FAIL", step, 1); }
    void heal() { unsetenv("VELMORA_STANDIN_FAIL"); }
};

std::unique_ptr<SensorTreeProvider> bridge(const fs::path& lhm_dir) {
    return platform::make_lhm_shim_provider(test::mono_host(), shim(), lhm_dir);
}

// The library's values are floats; the fixture's are decimal text.
SensorTree as_floats(SensorTree tree) {
    std::function<void(TreeHardware&)> walk = [&](TreeHardware& hw) {
        for (auto& s : hw.sensors)
            if (s.value) s.value = static_cast<double>(static_cast<float>(*s.value));
        for (auto& sub : hw.sub_hardware) walk(sub);
    };
    for (auto& hw : tree) walk(hw);
    return tree;
}

void expect_same(const TreeHardware& got, const TreeHardware& want, const std::string& where) {
    SCOPED_TRACE(where + want.name);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.name, want.name);
    ASSERT_EQ(got.sensors.size(), want.sensors.size());
    for (std::size_t i = 0; i < want.sensors.size(); ++i) {
        const auto& g = got.sensors[i];
        const auto& w = want.sensors[i];
        EXPECT_EQ(g.name, w.name) << "sensor " << i;
        EXPECT_EQ(g.type, w.type) << w.name;
        EXPECT_EQ(g.value, w.value) << w.name;
    }
    ASSERT_EQ(got.sub_hardware.size(), want.sub_hardware.size());
    for (std::size_t i = 0; i < want.sub_hardware.size(); ++i)
        expect_same(got.sub_hardware[i], want.sub_hardware[i], where + want.name + " / ");
}

void expect_same(const SensorTree& got, const SensorTree& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) expect_same(got[i], want[i], "");
}

const TreeHardware* find_kind(const SensorTree& tree, HardwareKind kind) {
    for (const auto& hw : tree)
        if (hw.kind == kind) return &hw;
    return nullptr;
}

class LhmBridgeMono : public ::testing::TestWithParam<const char*> {};

TEST_P(LhmBridgeMono, TreeArrivesSensorForSensor) {
    LibraryFolder lib;
    StandinEnv env(fixture(GetParam()));
    auto provider = bridge(lib.dir.path());
    ASSERT_EQ(provider->open(true), std::nullopt);
    const SensorTree* tree = provider->update();
    ASSERT_NE(tree, nullptr);
    auto want = as_floats(test::lhm_tree_from_json(fixture(GetParam())));
    ASSERT_FALSE(want.empty());
    expect_same(*tree, want);
    // A second poll answers the same tree again (values refreshed in place).
    tree = provider->update();
    ASSERT_NE(tree, nullptr);
    expect_same(*tree, want);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LhmBridgeMono, ::testing::Values(REAL_DUMP, COMPOSED));

// What the composed dump carries must really be there, or the comparison
// above would prove nothing about it.
TEST(LhmBridgeMonoTree, NonAsciiNamesMissingValuesAndSubHardwareOrder) {
    LibraryFolder lib;
    StandinEnv env(fixture(COMPOSED));
    auto provider = bridge(lib.dir.path());
    ASSERT_EQ(provider->open(true), std::nullopt);
    const SensorTree* tree = provider->update();
    ASSERT_NE(tree, nullptr);
    const TreeHardware* cpu = find_kind(*tree, HardwareKind::Cpu);
    ASSERT_NE(cpu, nullptr);
    ASSERT_GE(cpu->sensors.size(), 5u);
    EXPECT_EQ(cpu->sensors[0].name, "Núcleo #1");
    EXPECT_EQ(cpu->sensors[0].value, 55.0);
    EXPECT_EQ(cpu->sensors[2].name, "CPU Core #1 Distance to TjMax");
    EXPECT_EQ(cpu->sensors[2].value, std::nullopt);
    EXPECT_EQ(cpu->sensors[4].name, "核心温度 (最大)");
    EXPECT_EQ(cpu->sensors[4].value, std::nullopt);
    const TreeHardware* board = find_kind(*tree, HardwareKind::Motherboard);
    ASSERT_NE(board, nullptr);
    ASSERT_EQ(board->sub_hardware.size(), 2u);
    EXPECT_EQ(board->sub_hardware[0].name, "ITE IT8718F");
    EXPECT_EQ(board->sub_hardware[1].name, "ITE IT8792E");
    // The Super-I/O chips are reported as the board, and their sensors were updated.
    EXPECT_EQ(board->sub_hardware[1].kind, HardwareKind::Motherboard);
    EXPECT_EQ(board->sub_hardware[1].sensors.at(0).value, 36.0);
    const TreeHardware* memory = find_kind(*tree, HardwareKind::Memory);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->name, "Memória Genérica");
    // The network adapter is not enabled, so it never reaches the tree.
    EXPECT_EQ(find_kind(*tree, HardwareKind::Other), nullptr);
}

TEST(LhmBridgeMonoTree, KernelOptionOpensCpuAndBoard) {
    struct Case {
        bool kernel;
        bool cpu_and_board;
    };
    for (auto c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.kernel ? "kernel" : "no kernel");
        LibraryFolder lib;
        StandinEnv env(fixture(COMPOSED));
        auto provider = bridge(lib.dir.path());
        ASSERT_EQ(provider->open(c.kernel), std::nullopt);
        const SensorTree* tree = provider->update();
        ASSERT_NE(tree, nullptr);
        std::set<HardwareKind> kinds;
        for (const auto& hw : *tree) kinds.insert(hw.kind);
        EXPECT_EQ(kinds.count(HardwareKind::Cpu), c.cpu_and_board ? 1u : 0u);
        EXPECT_EQ(kinds.count(HardwareKind::Motherboard), c.cpu_and_board ? 1u : 0u);
        // GPU, memory and storage are read either way.
        EXPECT_EQ(kinds.count(HardwareKind::GpuIntel), 1u);
        EXPECT_EQ(kinds.count(HardwareKind::Memory), 1u);
        EXPECT_EQ(kinds.count(HardwareKind::Storage), 1u);
        provider->close();
    }
}

TEST(LhmBridgeMonoReader, ScoresWhatCameThroughTheBridge) {
    LibraryFolder lib;
    StandinEnv env(fixture(REAL_DUMP));
    common::ManualClock clock;
    SensorTreeReader reader(true, bridge(lib.dir.path()), clock);
    auto got = reader.read();
    ASSERT_TRUE(got.has_value()) << reader.last_error();
    auto want = collect_sensor_tree_metrics(as_floats(test::lhm_tree_from_json(fixture(REAL_DUMP))));
    EXPECT_EQ(got->cpu_temp_c, want.cpu_temp_c);
    EXPECT_EQ(got->gpu_temp_c, want.gpu_temp_c);
    EXPECT_EQ(got->gpu_load_pct, want.gpu_load_pct);
    EXPECT_EQ(got->cpu_power_w, want.cpu_power_w);
    EXPECT_EQ(got->gpu_power_w, want.gpu_power_w);
    EXPECT_EQ(got->cpu_clock_mhz, want.cpu_clock_mhz);
    EXPECT_EQ(got->vram_used_mb, want.vram_used_mb);
    EXPECT_EQ(got->cpu_temp_from_mobo, want.cpu_temp_from_mobo);
    ASSERT_TRUE(got->cpu_temp_c.has_value());
    ASSERT_TRUE(got->gpu_temp_c.has_value());
}

TEST(LhmBridgeMonoReader, ComposedDumpScores) {
    struct Case {
        bool kernel;
        std::optional<double> cpu_temp;
        bool from_mobo;
    };
    // "Pacote da CPU" (63 °C) wins on the CPU; without the kernel option no CPU
    // or board sensor is read at all.
    for (auto c : {Case{true, 63.0, false}, Case{false, std::nullopt, false}}) {
        SCOPED_TRACE(c.kernel ? "kernel" : "no kernel");
        LibraryFolder lib;
        StandinEnv env(fixture(COMPOSED));
        common::ManualClock clock;
        SensorTreeReader reader(c.kernel, bridge(lib.dir.path()), clock);
        auto m = reader.read();
        ASSERT_TRUE(m.has_value()) << reader.last_error();
        EXPECT_EQ(m->cpu_temp_c, c.cpu_temp);
        EXPECT_EQ(m->cpu_temp_from_mobo, c.from_mobo);
        EXPECT_FALSE(m->cpu_temp_blocked);
        // Only the integrated GPU: its values stand for the GPU too.
        EXPECT_EQ(m->igpu_temp_c, 45.0);
        EXPECT_EQ(m->gpu_temp_c, 45.0);
        EXPECT_EQ(m->igpu_load_pct, 12.5);
        EXPECT_EQ(m->gpu_load_pct, 12.5);
        EXPECT_EQ(m->disk_read_mb_s, 12.5);
        EXPECT_EQ(m->disk_write_mb_s, 0.5);
        EXPECT_EQ(m->ram_usage_pct, static_cast<double>(48.07f));
    }
}

TEST(LhmBridgeMonoReader, OpenThatThrowsFailsAndIsRetriedEveryFiveSeconds) {
    LibraryFolder lib;
    StandinEnv env(fixture(COMPOSED));
    env.fail("open");
    int opens = 0;
    common::ManualClock clock;
    SensorTreeReader reader(true, std::make_unique<test::CountingProvider>(bridge(lib.dir.path()), opens), clock);
    EXPECT_EQ(reader.read(), std::nullopt);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(reader.last_error(), "stand-in: the driver refused to load");
    EXPECT_FALSE(reader.ready());
    env.heal();
    clock.advance(4.9);
    EXPECT_EQ(reader.read(), std::nullopt);
    EXPECT_EQ(opens, 1);
    clock.advance(0.1);
    EXPECT_TRUE(reader.read().has_value());
    EXPECT_EQ(opens, 2);
    EXPECT_TRUE(reader.ready());
    EXPECT_EQ(reader.last_error(), "");
}

TEST(LhmBridgeMonoReader, UpdateThatThrowsLosesThatPollOnly) {
    LibraryFolder lib;
    StandinEnv env(fixture(COMPOSED));
    int opens = 0;
    common::ManualClock clock;
    SensorTreeReader reader(true, std::make_unique<test::CountingProvider>(bridge(lib.dir.path()), opens), clock);
    ASSERT_TRUE(reader.read().has_value());
    env.fail("update");
    EXPECT_EQ(reader.read(), std::nullopt);
    EXPECT_TRUE(reader.ready());
    env.heal();
    auto m = reader.read();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->cpu_temp_c, 63.0);
    EXPECT_EQ(opens, 1);
}

TEST(LhmBridgeMonoReader, MissingPiecesGiveTheirMessageAndTheRetry) {
    struct Case {
        const char* what;
        bool folder;
        bool library;
        fs::path shim_path;
        std::string message_start;
    };
    test::TempDir root;
    const std::vector<Case> cases = {
        {"no folder", false, false, shim(), std::string(platform::LHM_LIBRARY_FILE) + " not found in "},
        {"empty folder", true, false, shim(), std::string(platform::LHM_LIBRARY_FILE) + " not found in "},
        {"no shim", true, true, root / "nowhere" / platform::LHM_SHIM_FILE,
         std::string(platform::LHM_SHIM_FILE) + " not found in "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path dir = root / c.what;
        if (c.folder) fs::create_directories(dir);
        if (c.library)
            fs::copy_file(test::test_bin_dir() / "lhm_standin" / platform::LHM_LIBRARY_FILE,
                          dir / platform::LHM_LIBRARY_FILE);
        StandinEnv env(fixture(COMPOSED));
        int opens = 0;
        common::ManualClock clock;
        SensorTreeReader reader(true,
                                std::make_unique<test::CountingProvider>(
                                    platform::make_lhm_shim_provider(test::mono_host(), c.shim_path, dir), opens),
                                clock);
        EXPECT_EQ(reader.read(), std::nullopt);
        EXPECT_EQ(reader.last_error().rfind(c.message_start, 0), 0u) << reader.last_error();
        clock.advance(4.0);
        EXPECT_EQ(reader.read(), std::nullopt);
        EXPECT_EQ(opens, 1);
        clock.advance(1.0);
        EXPECT_EQ(reader.read(), std::nullopt);
        EXPECT_EQ(opens, 2);
    }
}

}  // namespace
}  // namespace velmora::telemetry
