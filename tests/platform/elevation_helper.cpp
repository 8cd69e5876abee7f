// Runs the start-up elevation rule and, when it lets the process go on, says
// so and ends with a code of its own (7), which neither a relaunch (0) nor a
// refusal (1) gives.
#include <cstdio>

#include "platform/elevation.hpp"

int main() {
    velmora::platform::ensure_admin();
    std::fputs("went on", stdout);
    return 7;
}
