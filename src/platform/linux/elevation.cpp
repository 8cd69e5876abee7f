#include "platform/elevation.hpp"

namespace velmora::platform {

// The program runs unelevated here by design: nothing it reads on Linux needs
// root, and there is no elevation prompt to relaunch through.
bool is_admin() { return false; }

bool elevation_exists() { return false; }

bool request_admin() { return false; }

void ensure_admin() {}

}  // namespace velmora::platform
