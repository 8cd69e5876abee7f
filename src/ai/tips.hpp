#pragma once
// The one short tip that ends every analysis: finding it in an answer,
// inventing one from the metrics, and writing it back in the marker format
// that stored history texts carry.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "ai/fps_drop_detector.hpp"
#include "ai/hitch_detector.hpp"
#include "telemetry/snapshot.hpp"

namespace velmora::ai {

using AnalysisEvent = std::variant<FpsDropEvent, HitchEvent>;

// A body and the tip split off it (absent when the text carries none).
using BodyAndTip = std::pair<std::string, std::optional<std::string>>;

// "manual", "fps_drop" or "hitch", after trimming and lower-casing.
bool is_analysis_kind(std::string_view kind);

// "DICA" for exactly "pt", "TIP" for every other code.
std::string tip_marker(std::string_view lang);

// body (trailing white space removed) + "\n\n" + marker + ": " + tip (trimmed).
// A blank tip gives the body alone; an empty body gives the tip line alone.
std::string append_tip_marker(std::string_view body, std::string_view tip, std::string_view lang);

// Finds a tip line as the last non-blank line; linear in the text length.
BodyAndTip split_analysis_tip(std::string_view text);

// nullptr stands for an absent snapshot / event.
std::string heuristic_tip_from_snapshot(const telemetry::HardwareSnapshot* snapshot, std::string_view lang);
inline std::string heuristic_tip_from_snapshot(const telemetry::HardwareSnapshot& snapshot, std::string_view lang) {
    return heuristic_tip_from_snapshot(&snapshot, lang);
}
std::string heuristic_tip_from_event(const AnalysisEvent* event, std::string_view lang);
std::string heuristic_tip_from_event(const FpsDropEvent& event, std::string_view lang);
std::string heuristic_tip_from_event(const HitchEvent& event, std::string_view lang);

// The named arguments of prepare_analysis_tip; pointers are absent when null.
struct TipContext {
    std::string_view kind = "manual";
    const telemetry::HardwareSnapshot* snapshot = nullptr;
    const AnalysisEvent* event = nullptr;
};

// The body and tip the console shows for an answer of the given kind.
// Example: prepare_analysis_tip(text, lang, {.kind = "hitch", .event = &ev}).
BodyAndTip prepare_analysis_tip(std::string_view text, std::string_view lang, const TipContext& context = {});

}  // namespace velmora::ai
