#include "platform/registry.hpp"

#include <windows.h>

#include <vector>

#include "platform/wide_text.hpp"

namespace velmora::platform {

std::optional<std::string> read_registry_string(RegistryHive hive, const std::string& key, const std::string& value) {
    HKEY root = hive == RegistryHive::LOCAL_MACHINE ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, platform::to_wide(key).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &handle) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring wvalue = platform::to_wide(value);
    std::optional<std::string> result;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(handle, wvalue.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size <= 64 * 1024) {
        // The stored string need not end in a NUL; one spare character makes room for it.
        std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>((buf.size() - 1) * sizeof(wchar_t));
        if (RegQueryValueExW(handle, wvalue.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got) ==
            ERROR_SUCCESS) {
            std::wstring text(buf.data());  // up to the first NUL
            if (type == REG_EXPAND_SZ) {
                DWORD need = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
                if (need > 0) {
                    std::vector<wchar_t> expanded(need + 1, L'\0');
                    if (ExpandEnvironmentStringsW(text.c_str(), expanded.data(), need + 1) > 0) text = expanded.data();
                }
            }
            result = platform::from_wide(text);
        }
    }
    RegCloseKey(handle);
    return result;
}

}  // namespace velmora::platform
