#pragma once
// The .NET Framework 4 CLR of this machine (mscoree), hosted in this process.
#include <memory>

#include "platform/lhm_shim_provider.hpp"

namespace velmora::platform {

// Started on first use; a failed start is tried again on the next run().
std::shared_ptr<ManagedHost> clr_host();

}  // namespace velmora::platform
