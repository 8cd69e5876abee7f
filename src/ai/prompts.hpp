#pragma once
// Prompt text for the four kinds of AI request: a table of formatted snapshot
// values and one template per kind and language.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ai/fps_drop_detector.hpp"
#include "ai/hitch_detector.hpp"
#include "telemetry/snapshot.hpp"

namespace velmora::ai {

// One message of the AI console; level is "info", "warning", "critical" or "user".
struct AiMessage {
    std::string text;
    std::string level = "info";
};

enum class PromptKind { AUTO, CHAT, FPS_DROP, HITCH };

// The raw template ("pt" exactly gives Portuguese, every other code English);
// every line ends with "\n".
std::string_view prompt_template(PromptKind kind, std::string_view lang);

std::string build_auto_prompt(const telemetry::HardwareSnapshot& snapshot, std::string_view lang);
std::string build_chat_prompt(const telemetry::HardwareSnapshot& snapshot, std::string_view question,
                              std::string_view lang);
std::string build_fps_drop_prompt(const FpsDropEvent& event, std::string_view lang, double lookback_sec = 4.0);
std::string build_hitch_prompt(const HitchEvent& event, std::string_view lang, double lookback_sec = 4.0);

}  // namespace velmora::ai
