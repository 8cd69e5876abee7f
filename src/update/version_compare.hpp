#pragma once
// Ordering of release tags such as "0.8.4-beta", "0.8.4 (beta)", "v1.2" or
// "1.0.0-rc2", as the running version and the release manifest write them.
#include <string>
#include <string_view>

namespace velmora::update {

// "<major>.<minor>.<patch>" plus "-<label>" for a pre-release; a text that does
// not parse comes back trimmed.
std::string normalize_version(std::string_view raw);

// -1 when `a` is older than `b`, 0 when equal, 1 when newer.
int compare_versions(std::string_view a, std::string_view b);

}  // namespace velmora::update
