// The Windows sensor source: without the .NET bridge its load step fails and
// is retried every 5 s.
#include <gtest/gtest.h>

#include "telemetry/lhm_reader.hpp"
#include "platform/sensor_provider.hpp"
#include "support/test_support.hpp"
#include "platform/windows/lhm_bridge.hpp"

namespace velmora::telemetry {
namespace {

// Counts the load attempts of the real provider.
class Counting final : public SensorTreeProvider {
public:
    Counting(std::unique_ptr<SensorTreeProvider> inner, int& opens) : _inner(std::move(inner)), _opens(opens) {}
    std::optional<std::string> open(bool kernel) override {
        ++_opens;
        return _inner->open(kernel);
    }
    const SensorTree* update() override { return _inner->update(); }
    void close() override { _inner->close(); }
    bool needs_kernel_driver() const override { return _inner->needs_kernel_driver(); }

private:
    std::unique_ptr<SensorTreeProvider> _inner;
    int& _opens;
};

TEST(LhmBridge, MissingLibraryIsRetriedEveryFiveSeconds) {
    test::TempDir dir;
    int opens = 0;
    common::ManualClock clock;
    LhmReader reader(false, std::make_unique<Counting>(platform::make_lhm_bridge_provider(dir.path()), opens), clock);
    EXPECT_EQ(reader.read(), std::nullopt);
    EXPECT_EQ(opens, 1);
    EXPECT_NE(reader.last_error().find("LibreHardwareMonitorLib.dll"), std::string::npos);
    EXPECT_TRUE(reader.kernel_driver_used());
    clock.advance(4.0);
    EXPECT_EQ(reader.read(), std::nullopt);
    EXPECT_EQ(opens, 1);
    clock.advance(1.0);
    // The library appears, but this build has no bridge to host it.
    test::write_file(dir / "LibreHardwareMonitorLib.dll", "MZ");
    EXPECT_EQ(reader.read(), std::nullopt);
    EXPECT_EQ(opens, 2);
    EXPECT_NE(reader.last_error().find("bridge"), std::string::npos);
    EXPECT_FALSE(reader.ready());
}

TEST(LhmBridge, DefaultFolderIsVendorLhmBesideTheExecutable) {
    auto dir = platform::default_lhm_dir();
    EXPECT_EQ(dir.filename(), "lhm");
    EXPECT_EQ(dir.parent_path().filename(), "vendor");
    // Wine names the folder Z:\...; its last part is the test binary folder's.
    EXPECT_EQ(dir.parent_path().parent_path().filename(), test::test_bin_dir().filename());
    LhmReader reader;  // the platform's own provider
    EXPECT_EQ(reader.read(), std::nullopt);
}

}  // namespace
}  // namespace velmora::telemetry
