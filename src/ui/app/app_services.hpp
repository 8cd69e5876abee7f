#pragma once
// What the window needs from the rest of the program, as replaceable parts:
// the session's services (collector, AI client, timers, the launcher every
// page and dialog starts its work through, the clock, the settings store,
// system calls) and the window's own. production_services() gives the real
// ones; tests hand in fakes and a manual scheduler.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "telemetry/overlay_state.hpp"
#include "config/settings.hpp"
#include "session/controller.hpp"
#include "telemetry/snapshot.hpp"

namespace velmora::ui {

using session::AiPort;
using session::CollectorPort;
using session::Scheduler;

struct AppServices : session::SessionServices {
    std::function<config::Settings()> load_settings;
    // Sees every line written to the AI console (the log keeps them too).
    std::function<void(const std::string& text, const std::string& level)> console_observer;
    // Publishes the in-game overlay's state (sensors, shown/hidden, palette,
    // per-game switches) after each snapshot; null: nothing is published.
    std::function<void(const telemetry::HardwareSnapshot&, const config::Settings&, bool light_palette)>
        publish_overlay_state;
    // Whether the desktop has a system tray; empty: asks the desktop.
    std::function<bool()> tray_available;
};

// The real parts of this program.
AppServices production_services();

// Why nothing can be written in `folder` (created when missing), or absent.
std::optional<std::string> folder_write_problem(const std::filesystem::path& folder);

// The real metrics collector behind the port.
std::unique_ptr<CollectorPort> make_metrics_collector(int interval_ms, bool presentmon_enabled, bool lhm_kernel);
// What the frame probe is handed: the live switch, the palette and each game's
// switches (a corner word it does not know is the top left; no limit is 0).
telemetry::OverlaySettings overlay_settings_of(const config::Settings& settings, bool light_palette);

// The real AI client (AiClient::from_settings) behind the port.
std::shared_ptr<AiPort> make_ai_client(const ai::AiSettings& settings);

}  // namespace velmora::ui
