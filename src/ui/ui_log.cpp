#include "ui/ui_log.hpp"

#include <cstdio>
#include <string>

namespace velmora::ui {

// One line on standard error per event; the window has no console of its own
// on Windows, where the rotating file log of the core takes over.
void log_ui_info(std::string_view where, std::string_view what) {
    std::fprintf(stderr, "[velmora ui] %.*s: %.*s\n", static_cast<int>(where.size()), where.data(),
                 static_cast<int>(what.size()), what.data());
}

void log_ui_error(std::string_view where, std::string_view what) {
    std::fprintf(stderr, "[velmora ui] error in %.*s: %.*s\n", static_cast<int>(where.size()), where.data(),
                 static_cast<int>(what.size()), what.data());
}

}  // namespace velmora::ui
