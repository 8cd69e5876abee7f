#pragma once
// The window's fakes: the session's own (session/support/session_fakes.hpp:
// collector, AI client, manual scheduler and clock, held launcher, the
// settings store on a temporary folder), plus what only the window has —
// every console line, every overlay state it published, a tray or none.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/support/session_fakes.hpp"
#include "ui/app/app_services.hpp"

namespace velmora::test {

struct WindowRig : AppRig {
    bool tray = false;                                         // the desktop has a system tray (offscreen has none)
    std::vector<std::pair<std::string, std::string>> console;  // every console line: text, level
    // Every overlay state the window published: overlay_visible of the
    // settings handed over, and the palette.
    struct OverlayPublish {
        std::optional<bool> visible;
        bool light = false;
    };
    std::vector<OverlayPublish> overlay_published;

    ui::AppServices services();
};

}  // namespace velmora::test
