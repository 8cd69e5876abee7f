#include "platform/elevation.hpp"

#include <windows.h>
#include <shellapi.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdint>
#include <filesystem>

#include "platform/wide_text.hpp"
#include "platform/executable_path.hpp"
#include "common/log.hpp"

namespace velmora::platform {
namespace {

// The process's own arguments from argument 1 on, as the C runtime split them.
std::vector<std::string> own_arguments() {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return args;
    for (int i = 1; i < count; ++i) args.push_back(platform::from_wide(argv[i]));
    LocalFree(argv);
    return args;
}

}  // namespace

bool is_admin() {
    try {
        return IsUserAnAdmin() != FALSE;
    } catch (...) {
        common::log_caught("elevation is_admin");
        return false;
    }
}

bool elevation_exists() { return true; }

bool request_admin() {
    if (is_admin()) return true;
    try {
        std::wstring exe = executable_path().wstring();
        if (exe.empty()) return false;
        std::wstring params = platform::to_wide(subprocess_quote_args(own_arguments()));
        std::wstring folder = std::filesystem::absolute(std::filesystem::path(exe)).parent_path().wstring();
        // The shell may hand the verb to an extension that needs COM on this thread.
        HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        HINSTANCE r = ShellExecuteW(nullptr, L"runas", exe.c_str(), params.c_str(), folder.c_str(), SW_SHOWNORMAL);
        if (SUCCEEDED(com)) CoUninitialize();
        // Values up to 32 are errors, including a declined prompt.
        if (reinterpret_cast<std::intptr_t>(r) <= 32) return false;
    } catch (...) {
        common::log_caught("elevation request_admin");
        return false;
    }
    ExitProcess(0);
}

void ensure_admin() {
    if (is_admin()) return;
    if (!request_admin()) ExitProcess(1);
}

}  // namespace velmora::platform
