#pragma once
#include <string>

namespace velmora::platform {
// Names the calling thread as debuggers and `top -H` show it ("metrics-collector").
// Linux keeps only the first 15 bytes.
void set_current_thread_name(const std::string& name);
}  // namespace velmora::platform
