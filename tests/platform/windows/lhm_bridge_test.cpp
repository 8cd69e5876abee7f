// The Windows sensor source: the load step's failures (library missing, shim
// missing, no .NET runtime) and their retry every 5 s.
#include <gtest/gtest.h>

#include "platform/lhm_shim_provider.hpp"
#include "platform/sensor_provider.hpp"
#include "platform/windows/clr_host.hpp"
#include "platform/windows/lhm_bridge.hpp"
#include "support/counting_provider.hpp"
#include "support/test_support.hpp"
#include "telemetry/sensor_tree_reader.hpp"

namespace velmora::telemetry {
namespace {

TEST(LhmBridge, MissingLibraryIsRetriedEveryFiveSeconds) {
    test::TempDir dir;
    int opens = 0;
    common::ManualClock clock;
    SensorTreeReader reader(
        false, std::make_unique<test::CountingProvider>(platform::make_lhm_bridge_provider(dir.path()), opens), clock);
    EXPECT_EQ(reader.read(), std::nullopt);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(reader.last_error().rfind("LibreHardwareMonitorLib.dll not found in ", 0), 0u) << reader.last_error();
    EXPECT_TRUE(reader.kernel_driver_used());
    clock.advance(4.0);
    EXPECT_EQ(reader.read(), std::nullopt);
    EXPECT_EQ(opens, 1);
    clock.advance(1.0);
    EXPECT_EQ(reader.read(), std::nullopt);
    EXPECT_EQ(opens, 2);
}

// The library is there and the shim beside us, but this machine has no .NET
// Framework 4 (Wine without Wine Mono): the runtime's start fails with its
// step and HRESULT, every 5 s, and nothing crashes.
TEST(LhmBridge, RuntimeThatDoesNotStartFailsCleanlyAndIsRetried) {
    ASSERT_TRUE(std::filesystem::is_regular_file(test::test_bin_dir() / platform::LHM_SHIM_FILE));
    test::TempDir dir;
    test::write_file(dir / platform::LHM_LIBRARY_FILE, "MZ");
    int opens = 0;
    common::ManualClock clock;
    SensorTreeReader reader(
        true, std::make_unique<test::CountingProvider>(platform::make_lhm_bridge_provider(dir.path()), opens), clock);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(reader.read(), std::nullopt);
        EXPECT_EQ(opens, attempt);
        EXPECT_FALSE(reader.ready());
        EXPECT_EQ(reader.last_error().rfind(".NET Framework 4 runtime: ", 0), 0u) << reader.last_error();
        RecordProperty("load_error", reader.last_error());
        clock.advance(4.9);
        EXPECT_EQ(reader.read(), std::nullopt);
        EXPECT_EQ(opens, attempt);
        clock.advance(0.1);
    }
}

TEST(LhmBridge, MissingShimIsNamed) {
    test::TempDir dir;
    test::write_file(dir / platform::LHM_LIBRARY_FILE, "MZ");
    auto provider =
        platform::make_lhm_shim_provider(platform::clr_host(), dir / "bin" / platform::LHM_SHIM_FILE, dir.path());
    auto error = provider->open(false);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->rfind("VelmoraLhmShim.dll not found in ", 0), 0u) << *error;
    EXPECT_EQ(provider->update(), nullptr);
}

TEST(LhmBridge, DefaultFolderIsVendorLhmBesideTheExecutable) {
    auto dir = platform::default_lhm_dir();
    EXPECT_EQ(dir.filename(), "lhm");
    EXPECT_EQ(dir.parent_path().filename(), "vendor");
    // Wine names the folder Z:\...; its last part is the test binary folder's.
    EXPECT_EQ(dir.parent_path().parent_path().filename(), test::test_bin_dir().filename());
    SensorTreeReader reader;  // the platform's own provider
    EXPECT_EQ(reader.read(), std::nullopt);
}

}  // namespace
}  // namespace velmora::telemetry
