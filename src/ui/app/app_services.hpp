#pragma once
// What the window needs from the rest of the program, as replaceable parts:
// the session's services (collector, AI client, timers, threads, clock, the
// settings store, system calls) and the window's own. production_services()
// gives the real ones; tests hand in fakes and a manual scheduler.
#include <functional>
#include <memory>
#include <string>

#include "config/settings.hpp"
#include "session/controller.hpp"

namespace velmora::ui {

using session::AiPort;
using session::CollectorPort;
using session::Scheduler;

struct AppServices : session::SessionServices {
    std::function<config::Settings()> load_settings;
    // Sees every line written to the AI console (the log keeps them too).
    std::function<void(const std::string& text, const std::string& level)> console_observer;
};

// The real parts of this program.
AppServices production_services();

// The real metrics collector behind the port.
std::unique_ptr<CollectorPort> make_metrics_collector(int interval_ms, bool presentmon_enabled, bool lhm_kernel);
// The real AI client (AiClient::from_settings) behind the port.
std::shared_ptr<AiPort> make_ai_client(const ai::AiSettings& settings);

}  // namespace velmora::ui
