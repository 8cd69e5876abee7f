#include "platform/shared_objects.hpp"

#include <chrono>

namespace velmora::platform {

// Windows has no folder of POSIX shared-memory objects and no frame probe:
// frame rates there come from RTSS and PresentMon.
std::filesystem::path shared_memory_folder() { return {}; }

std::vector<SharedObjectEntry> list_shared_objects(const std::filesystem::path&, std::string_view, std::size_t) {
    return {};
}

std::unique_ptr<FolderWatch> watch_folder(const std::filesystem::path&) { return nullptr; }

std::unique_ptr<SharedObjectView> open_shared_object(const std::filesystem::path&, const std::string&, std::size_t,
                                                     std::optional<std::uint32_t>) {
    return nullptr;
}

bool process_exists(long long) { return false; }

std::uint64_t monotonic_ns() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace velmora::platform
