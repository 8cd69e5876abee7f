#pragma once
// The running module's path as GetModuleFileNameW gives it, read whole.
#include <filesystem>
#include <functional>

namespace velmora::platform {
// A call shaped like GetModuleFileNameW: fills `buffer` (room for `size`
// characters) and returns the length written, `size` itself when the name was
// cut short, 0 on failure.
using ModuleNameReader = std::function<unsigned long(wchar_t* buffer, unsigned long size)>;
// The whole name through `read`, starting with MAX_PATH characters of room and
// doubling it while the name comes back cut short; empty on failure or when
// the name never fits in 64 Ki characters. Never throws.
std::filesystem::path read_module_path(const ModuleNameReader& read);

}  // namespace velmora::platform
