#pragma once
// The memory-channel rules the Windows and Linux inventory readers share.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reports/system_inventory.hpp"

namespace velmora::reports::detail {

// The memory channel of one module from its locator and bank texts.
std::string _infer_channel(std::string_view locator, std::string_view bank);
// Channel mode and English label of a set of modules.
std::pair<std::string, std::string> _channel_mode(const std::vector<RamModule>& modules);

}  // namespace velmora::reports::detail
