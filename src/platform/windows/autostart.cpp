#include "platform/autostart.hpp"

#include <windows.h>

#include "platform/wide_text.hpp"

namespace velmora::platform {
namespace {

constexpr const wchar_t* VALUE_NAME = L"Velmora";
constexpr const char* RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring key_of(const AutostartPlace& place) {
    return to_wide(place.registry_key.empty() ? RUN_KEY : place.registry_key);
}

std::string error_text(const char* what, LONG code) {
    return std::string(what) + " (error " + std::to_string(code) + ")";
}

}  // namespace

std::string autostart_command(const std::filesystem::path& program) {
    // A Windows path cannot hold a double quote, so quoting is enough.
    return "\"" + program.string() + "\"";
}

bool autostart_enabled(const AutostartPlace& place) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key_of(place).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    const bool found = RegQueryValueExW(key, VALUE_NAME, nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
                       (type == REG_SZ || type == REG_EXPAND_SZ);
    RegCloseKey(key);
    return found;
}

std::optional<std::string> set_autostart(bool enabled, const AutostartPlace& place) {
    HKEY key = nullptr;
    if (!enabled) {
        LONG opened = RegOpenKeyExW(HKEY_CURRENT_USER, key_of(place).c_str(), 0, KEY_SET_VALUE, &key);
        if (opened == ERROR_FILE_NOT_FOUND) return std::nullopt;  // no key, so no value
        if (opened != ERROR_SUCCESS) return error_text("cannot open the Run key", opened);
        LONG deleted = RegDeleteValueW(key, VALUE_NAME);
        RegCloseKey(key);
        if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)
            return error_text("cannot remove the Run value", deleted);
        return std::nullopt;
    }
    const std::filesystem::path program = autostart_program(place);
    if (program.empty()) return "the program's own path is unknown";
    LONG created =
        RegCreateKeyExW(HKEY_CURRENT_USER, key_of(place).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (created != ERROR_SUCCESS) return error_text("cannot open the Run key", created);
    const std::wstring command = to_wide(autostart_command(program));
    LONG set = RegSetValueExW(key, VALUE_NAME, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (set != ERROR_SUCCESS) return error_text("cannot write the Run value", set);
    return std::nullopt;
}

}  // namespace velmora::platform
