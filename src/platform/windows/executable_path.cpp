#include "platform/executable_path.hpp"
#include "platform/windows/module_path.hpp"
#include "common/log.hpp"

#include <windows.h>

#include <string>

namespace velmora::platform {
namespace {

// The longest path the wide API accepts is 32767 characters; a buffer twice
// that means the answer will never fit.
constexpr std::size_t MAX_BUFFER = 65536;

}  // namespace

std::filesystem::path read_module_path(const ModuleNameReader& read) {
    try {
        std::wstring buf(MAX_PATH, L'\0');
        for (;;) {
            unsigned long n = read(buf.data(), static_cast<unsigned long>(buf.size()));
            if (n == 0) return {};
            if (n < buf.size()) {
                buf.resize(n);
                return std::filesystem::path(buf);
            }
            // A full buffer means the path was cut short: ask again with more room.
            if (buf.size() >= MAX_BUFFER) return {};
            buf.resize(buf.size() * 2);
        }
    } catch (...) {
        common::log_caught("executable_path read_module_path");
        return {};
    }
}

std::filesystem::path executable_path() {
    return read_module_path([](wchar_t* buffer, unsigned long size) {
        return static_cast<unsigned long>(GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(size)));
    });
}

}  // namespace velmora::platform
