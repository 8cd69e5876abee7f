#pragma once
// Reads every source file and module CMakeLists.txt under a source root and
// reports each arrow that crosses the layers the wrong way: a folder that
// includes (in quotes or angle brackets) or links a layer it may not, Qt in
// any spelling outside the window code, an operating-system header in any
// spelling or a test of the build target (#ifdef _WIN32, #if defined(__linux__))
// outside the platform layer.
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::layering {

struct Violation {
    std::string file;     // path relative to the root, with '/'
    int line = 0;         // 1-based
    std::string include;  // the included name or linked target as written; the whole line for an OS test
    std::string reason;
};

std::vector<Violation> check_include_arrows(const std::filesystem::path& src_root);

}  // namespace velmora::layering
