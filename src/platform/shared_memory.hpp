#pragma once
// Named shared memory published by another program (the RTSS frame-rate
// mapping), opened read-only and viewed in place for the length of one call.
#include <cstddef>
#include <functional>
#include <span>
#include <string>

namespace velmora::platform {

// Calls `visit` once with the first bytes of the named file mapping `name`
// (`max_bytes`, or fewer when the mapped view is smaller) while they are
// mapped, and unmaps them afterwards. The publisher may write while we read,
// so `visit` must bounds-check what it reads and copy what it keeps. False
// when the mapping does not exist or cannot be opened or mapped (always on
// systems without named mappings). Never throws: an exception from `visit`
// also gives false.
bool view_shared_memory(const std::string& name, std::size_t max_bytes,
                        const std::function<void(std::span<const unsigned char>)>& visit);

}  // namespace velmora::platform
