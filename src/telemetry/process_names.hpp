#pragma once
#include <optional>
#include <string>

namespace velmora::telemetry {

// The executable name as every snapshot shows it: white space and surrounding
// double quotes removed, then the part after the last "/" or "\". A text that
// ends in a separator is returned trimmed as it is; empty gives absent.
std::optional<std::string> display_process_name(const std::optional<std::string>& name);

}  // namespace velmora::telemetry
