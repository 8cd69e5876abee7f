#include "platform/shared_memory.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/wide_text.hpp"
#include "common/log.hpp"

namespace velmora::platform {

bool view_shared_memory(const std::string& name, std::size_t max_bytes,
                        const std::function<void(std::span<const unsigned char>)>& visit) {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, platform::to_wide(name).c_str());
    if (!mapping) return false;
    // The whole mapping is viewed (a view larger than the section fails), and
    // VirtualQuery tells how far the view really reaches, so a header that
    // claims more than the publisher mapped never makes us read past it.
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (!view) {
        CloseHandle(mapping);
        return false;
    }
    bool ok = false;
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(view, &info, sizeof(info)) == sizeof(info)) {
        std::size_t n = std::min<std::size_t>(max_bytes, info.RegionSize);
        try {
            visit(std::span<const unsigned char>(static_cast<const unsigned char*>(view), n));
            ok = true;
        } catch (...) {
            common::log_caught("shared_memory view_shared_memory");
            ok = false;
        }
    }
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return ok;
}

}  // namespace velmora::platform
