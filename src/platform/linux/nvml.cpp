#include "platform/nvml.hpp"

namespace velmora::platform {

// The driver installs the versioned name in the loader's path; the bare .so
// belongs to development packages only.
std::vector<std::filesystem::path> nvml_library_candidates() { return {"libnvidia-ml.so.1"}; }

}  // namespace velmora::platform
