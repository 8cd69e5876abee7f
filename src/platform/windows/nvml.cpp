#include <windows.h>

#include "platform/wide_text.hpp"
#include "platform/environment.hpp"
#include "platform/nvml.hpp"

namespace velmora::platform {

// Current drivers put nvml.dll in System32; older ones in the NVSMI folder.
// Full paths only: a bare name would let the search order pick up a stray
// copy beside the program or in the working folder.
std::vector<std::filesystem::path> nvml_library_candidates() {
    std::vector<std::filesystem::path> out;
    wchar_t sys[MAX_PATH];
    UINT n = ::GetSystemDirectoryW(sys, MAX_PATH);
    if (n > 0 && n < MAX_PATH) out.push_back(std::filesystem::path(std::wstring(sys, n)) / L"nvml.dll");
    auto program_files = get_env("ProgramW6432");
    if (!program_files) program_files = get_env("ProgramFiles");
    if (program_files)
        out.push_back(std::filesystem::path(to_wide(*program_files)) / "NVIDIA Corporation" / "NVSMI" / "nvml.dll");
    return out;
}

}  // namespace velmora::platform
