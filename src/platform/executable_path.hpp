#pragma once
// Where the running program lives: the one place that asks the system for it
// (the install folder, the vendor folders and the elevated relaunch are all
// found from here).
#include <filesystem>

namespace velmora::platform {

// The full path of the running executable; empty when the system cannot say.
// Windows: paths longer than MAX_PATH are read whole. Never throws.
std::filesystem::path executable_path();

// The folder that holds the running executable; empty when unknown.
// Never throws.
std::filesystem::path executable_dir();

}  // namespace velmora::platform
