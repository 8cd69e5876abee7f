#pragma once
// Reads every #include under a source root and reports each one that crosses
// the layers the wrong way: a folder including one it may not, Qt outside the
// window code, an operating-system header outside the platform layer.
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::layering {

struct Violation {
    std::string file;     // path relative to the root, with '/'
    int line = 0;         // 1-based
    std::string include;  // the included name as written
    std::string reason;
};

std::vector<Violation> check_include_arrows(const std::filesystem::path& src_root);

}  // namespace velmora::layering
