#pragma once
// The sensor tree of LibreHardwareMonitorLib, read through our managed shim
// (VelmoraLhmShim.dll) in a .NET runtime hosted in this process. The runtime
// host is a seam: the .NET Framework CLR on Windows; tests host the same shim
// and protocol in Mono.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/sensor_tree.hpp"

namespace velmora::platform {

inline constexpr const char* LHM_LIBRARY_FILE = "LibreHardwareMonitorLib.dll";
inline constexpr const char* LHM_SHIM_FILE = "VelmoraLhmShim.dll";
inline constexpr const char* LHM_SHIM_TYPE = "Velmora.LhmShim.Bridge";
inline constexpr const char* LHM_SHIM_ENTRY = "Start";

// Starts a managed runtime in this process (once; later calls reuse it) and
// runs `static int <type>.<method>(string)` of the assembly at `assembly`.
class ManagedHost {
public:
    virtual ~ManagedHost() = default;
    // The method's result, or why the runtime, the assembly or the method
    // could not be reached (an exception the method threw counts too).
    // Never throws.
    virtual std::optional<std::string> run(const std::filesystem::path& assembly, const std::string& type,
                                           const std::string& method, const std::string& argument, int& result) = 0;
};

// `shim`: the shim assembly; `lhm_dir`: the folder that should hold
// LibreHardwareMonitorLib.dll (and HidSharp.dll, System.CodeDom.dll). Open
// fails with "LibreHardwareMonitorLib.dll not found in <dir>" when the folder
// or the file is missing, before any runtime is started. At most one provider
// per process has the library open (the shim keeps one `Computer`).
std::unique_ptr<SensorTreeProvider> make_lhm_shim_provider(std::shared_ptr<ManagedHost> host,
                                                           std::filesystem::path shim, std::filesystem::path lhm_dir);

}  // namespace velmora::platform
