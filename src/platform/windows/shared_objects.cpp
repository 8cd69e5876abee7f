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

std::unique_ptr<SharedObjectFile> open_shared_object(const std::filesystem::path&, const std::string&, std::size_t,
                                                     std::optional<std::uint32_t>) {
    return nullptr;
}

SealedDescriptor open_sealed_descriptor(long long, int, std::size_t, std::optional<std::uint32_t>) { return {}; }

bool remove_shared_object(const std::filesystem::path&, const std::string&, std::uint64_t) { return false; }

std::optional<std::uint64_t> process_start_ticks(long long) { return std::nullopt; }

std::uint64_t own_pid_namespace() { return 0; }

std::optional<long long> pid_from_namespace(std::uint64_t, long long, std::uint64_t) { return std::nullopt; }

bool process_exists(long long) { return false; }

std::uint64_t monotonic_ns() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace velmora::platform
