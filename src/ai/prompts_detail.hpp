#pragma once
// The number formatting and placeholder table the prompts and the offline analysis share.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ai/prompts.hpp"

namespace velmora::ai::detail {

// "N/A" when absent (NaN and infinities included); two decimals for suffix
// "ms", one otherwise. The suffix only picks the decimals and is not written.
std::string _fmt(const std::optional<double>& value, std::string_view suffix = "");

// Placeholder name (with `prefix`: "", "b_" or "d_") to text for one snapshot.
std::map<std::string, std::string> _snap_fields(const telemetry::HardwareSnapshot& snapshot,
                                                std::string_view prefix = "");

}  // namespace velmora::ai::detail
