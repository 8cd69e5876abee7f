#pragma once
// Hosts our managed sensor shim in Mono (libmono-2.0 embedded in this
// process), so that tests and benchmarks on Linux run the shim and its
// protocol for real. Never part of the program.
#include <memory>

#include "platform/lhm_shim_provider.hpp"

namespace velmora::test {

// The process's one Mono runtime (started on first use; Mono cannot be
// started twice in a process).
std::shared_ptr<platform::ManagedHost> mono_host();

}  // namespace velmora::test
