// Windows sensor tree: LibreHardwareMonitorLib, a .NET library, hosted
// through a bridge to the .NET runtime. This build carries no bridge, so the
// provider fails its load step (and the reader retries on its own schedule);
// the check for the library file stays so that the message says first what
// is missing.
#include <string>
#include <system_error>

#include "platform/executable_path.hpp"
#include "platform/sensor_provider.hpp"
#include "platform/windows/lhm_bridge.hpp"

namespace velmora::platform {
namespace {

std::string utf8(const std::filesystem::path& p) {
    auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

class LhmBridgeProvider final : public SensorTreeProvider {
public:
    explicit LhmBridgeProvider(std::filesystem::path dir) : _dir(std::move(dir)) {}

    std::optional<std::string> open(bool /*kernel*/) override {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(_dir / "LibreHardwareMonitorLib.dll", ec))
            return "LibreHardwareMonitorLib.dll not found in " + utf8(_dir);
        return std::string("the .NET bridge for LibreHardwareMonitorLib is not part of this build");
    }
    const SensorTree* update() override { return nullptr; }
    void close() override {}
    bool needs_kernel_driver() const override { return true; }

private:
    std::filesystem::path _dir;
};

}  // namespace

std::filesystem::path default_lhm_dir() { return executable_dir() / L"vendor" / L"lhm"; }

std::unique_ptr<SensorTreeProvider> make_lhm_bridge_provider(const std::filesystem::path& lhm_dir) {
    return std::make_unique<LhmBridgeProvider>(lhm_dir);
}

std::unique_ptr<SensorTreeProvider> make_default_sensor_provider() {
    return make_lhm_bridge_provider(default_lhm_dir());
}

}  // namespace velmora::platform
