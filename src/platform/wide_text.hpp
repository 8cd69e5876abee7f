#pragma once
// UTF-8 <-> UTF-16 for the Windows API edge: text is UTF-8 everywhere inside,
// wide only in the call that needs it. Defined by the Windows build only.
#include <string>
#include <string_view>

namespace velmora::platform {

// Invalid UTF-8 is not an error: each bad sequence becomes U+FFFD, so a name
// with a stray byte still reaches the API. Text over INT_MAX bytes (more than
// the API can take) gives an empty string.
std::wstring to_wide(std::string_view text);

// A lone surrogate becomes U+FFFD (EF BF BD); the same length limit applies.
std::string from_wide(std::wstring_view text);

}  // namespace velmora::platform
