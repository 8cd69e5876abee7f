#pragma once
// Named shared memory published by another program (the RTSS frame-rate
// mapping), opened read-only and copied out so nothing keeps it mapped.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

// Copies the first bytes of the named file mapping `name`: `max_bytes`, or
// fewer when the mapped view is smaller. Absent when the mapping does not
// exist or cannot be opened or mapped (always on systems without named
// mappings). Never throws.
std::optional<std::vector<unsigned char>> read_shared_memory(const std::string& name, std::size_t max_bytes);

}  // namespace velmora::platform
