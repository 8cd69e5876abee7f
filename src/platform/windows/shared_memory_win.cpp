#include "platform/shared_memory.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace velmora::platform {
namespace {

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

}  // namespace

std::optional<std::vector<unsigned char>> read_shared_memory(const std::string& name, std::size_t max_bytes) {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, widen(name).c_str());
    if (!mapping) return std::nullopt;
    // The whole mapping is viewed (a view larger than the section fails), and
    // VirtualQuery tells how far the view really reaches, so a header that
    // claims more than the publisher mapped never makes us read past it.
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (!view) {
        CloseHandle(mapping);
        return std::nullopt;
    }
    std::optional<std::vector<unsigned char>> result;
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(view, &info, sizeof(info)) == sizeof(info)) {
        std::size_t n = std::min<std::size_t>(max_bytes, info.RegionSize);
        try {
            std::vector<unsigned char> bytes(n);
            if (n) std::memcpy(bytes.data(), view, n);
            result = std::move(bytes);
        } catch (const std::bad_alloc&) {
            result.reset();
        }
    }
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return result;
}

}  // namespace velmora::platform
