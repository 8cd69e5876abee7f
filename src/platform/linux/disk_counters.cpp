#include "platform/disk_counters.hpp"

namespace velmora::platform {

std::unique_ptr<DiskCounters> open_disk_counters() {
    auto counters = std::make_unique<DiskstatsCounters>();
    if (!counters->ok()) return nullptr;
    return counters;
}

}  // namespace velmora::platform
