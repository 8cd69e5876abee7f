#pragma once
// The body of one AI request, as the "ai-worker" thread runs it: ask the
// client, put the source tag in front, split off the tip, and make the result
// record (an error becomes a "critical" record of source "error").
#include <cstdint>
#include <optional>
#include <string>

#include "ai/history.hpp"
#include "ai/tips.hpp"
#include "session/ports.hpp"
#include "telemetry/snapshot.hpp"

namespace velmora::session {

using ai::EventFigures;  // the figures an event record carries

struct AiJob {
    std::uint64_t id = 0;  // the request's number in this session
    std::string prompt;
    std::string lang = "pt";
    std::string kind = "manual";  // "manual", "chat", "fps_drop", "hitch"
    std::string game = "—";
    std::string question;  // a chat request's question as typed, trimmed; empty otherwise
    bool prefer_local = false;
    std::optional<ai::AnalysisEvent> event;
    std::optional<telemetry::HardwareSnapshot> snapshot;
    EventFigures figures;
};

struct AiResult {
    std::uint64_t id = 0;
    std::string text;
    std::optional<std::string> tip;
    std::string level = "info";  // "info", "warning", "critical"
    std::string source;          // label of the source that answered, or "error"
    std::string kind = "manual";
    std::string game = "—";
    std::string question;  // the chat question that was asked, for the history entry
    EventFigures figures;
};

// Never throws.
AiResult run_ai_job(AiPort& client, const AiJob& job);

}  // namespace velmora::session
