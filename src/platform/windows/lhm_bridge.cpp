// Windows sensor tree: LibreHardwareMonitorLib, a .NET library, driven by our
// managed shim inside the .NET Framework 4 CLR hosted in this process.
#include "platform/executable_path.hpp"
#include "platform/sensor_provider.hpp"
#include "platform/lhm_shim_provider.hpp"
#include "platform/windows/clr_host.hpp"
#include "platform/windows/lhm_bridge.hpp"

namespace velmora::platform {

std::filesystem::path default_lhm_dir() { return executable_dir() / L"vendor" / L"lhm"; }

std::unique_ptr<SensorTreeProvider> make_lhm_bridge_provider(const std::filesystem::path& lhm_dir) {
    return make_lhm_shim_provider(clr_host(), executable_dir() / LHM_SHIM_FILE, lhm_dir);
}

std::unique_ptr<SensorTreeProvider> make_default_sensor_provider() {
    return make_lhm_bridge_provider(default_lhm_dir());
}

}  // namespace velmora::platform
