#include "platform/shell_open.hpp"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdint>

#include "platform/wide_text.hpp"
#include "common/log.hpp"

namespace velmora::platform {
namespace {

bool shell_execute(const wchar_t* verb, const std::wstring& file, const std::wstring& dir) {
    // The shell may hand the request to an extension that needs COM on this thread.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    HINSTANCE r =
        ShellExecuteW(nullptr, verb, file.c_str(), nullptr, dir.empty() ? nullptr : dir.c_str(), SW_SHOWNORMAL);
    if (SUCCEEDED(com)) CoUninitialize();
    return reinterpret_cast<std::intptr_t>(r) > 32;  // values up to 32 are error codes
}

}  // namespace

bool shell_open(const std::string& target) {
    return shell_open(target, [](const std::string& t) { return shell_execute(L"open", platform::to_wide(t), {}); });
}

bool shell_run(const std::filesystem::path& exe, const std::optional<std::filesystem::path>& cwd) {
    try {
        if (exe.empty()) return false;
        return shell_execute(nullptr, exe.wstring(), cwd ? cwd->wstring() : std::wstring());
    } catch (...) {
        common::log_caught("shell_open shell_run");
        return false;
    }
}

}  // namespace velmora::platform
