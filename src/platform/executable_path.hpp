#pragma once
// Where the running program lives: the one place that asks the system for it
// (the install folder, the vendor folders and the elevated relaunch are all
// found from here).
#include <filesystem>
#ifdef _WIN32
#include <functional>
#endif

namespace velmora::platform {

// The full path of the running executable; empty when the system cannot say.
// Windows: paths longer than MAX_PATH are read whole. Never throws.
std::filesystem::path executable_path();

// The folder that holds the running executable; empty when unknown.
// Never throws.
std::filesystem::path executable_dir();

#ifdef _WIN32
// A call shaped like GetModuleFileNameW: fills `buffer` (room for `size`
// characters) and returns the length written, `size` itself when the name was
// cut short, 0 on failure.
using ModuleNameReader = std::function<unsigned long(wchar_t* buffer, unsigned long size)>;
// The whole name through `read`, starting with MAX_PATH characters of room and
// doubling it while the name comes back cut short; empty on failure or when
// the name never fits in 64 Ki characters. Never throws.
std::filesystem::path read_module_path(const ModuleNameReader& read);
#endif

}  // namespace velmora::platform
