#include "platform/environment.hpp"

#include <windows.h>

#include "platform/wide_text.hpp"
#include "common/log.hpp"

namespace velmora::platform {

std::optional<std::string> get_env(std::string_view name) {
    try {
        std::wstring wname = platform::to_wide(name);
        std::wstring value;
        DWORD needed = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
        // Another thread may grow the value between the two calls: ask again
        // with the new size a few times rather than return a cut value.
        for (int attempt = 0; attempt < 4 && needed > 0; ++attempt) {
            value.assign(needed, L'\0');
            DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), needed);
            if (got == 0) return std::nullopt;
            if (got < needed) {
                value.resize(got);
                return platform::from_wide(value);
            }
            needed = got;
        }
        return std::nullopt;
    } catch (...) {
        common::log_caught("environment get_env");
        return std::nullopt;
    }
}

}  // namespace velmora::platform
