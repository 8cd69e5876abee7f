#include "platform/shell_open.hpp"

#include "platform/child_process.hpp"

namespace velmora::platform {

bool shell_open(const std::string& target) {
    // One argv entry, no shell: the accepted target is only ever an argument.
    return shell_open(target, [](const std::string& t) { return spawn_detached({"xdg-open", t}); });
}

bool shell_run(const std::filesystem::path&, const std::optional<std::filesystem::path>&) { return false; }

}  // namespace velmora::platform
