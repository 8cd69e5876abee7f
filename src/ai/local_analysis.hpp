#pragma once
// Rule-based diagnosis for when no AI service answers. Stateless; each text is
// "[Local analysis] " (or "[Análise local] "), sentences joined by spaces, a
// blank line and the tip line.
#include <string>
#include <string_view>

#include "ai/fps_drop_detector.hpp"
#include "ai/hitch_detector.hpp"
#include "telemetry/snapshot.hpp"

namespace velmora::ai {

std::string local_snapshot_analysis(const telemetry::HardwareSnapshot& snapshot, std::string_view lang);
// An answer to the user's question: the sentences on the question's topics
// (ai/question_topics.hpp) from the current figures, then the snapshot
// analysis. A question of no known topic gets the snapshot analysis alone.
std::string local_question_analysis(const telemetry::HardwareSnapshot& snapshot, std::string_view question,
                                    std::string_view lang);
std::string local_fps_drop_analysis(const FpsDropEvent& event, std::string_view lang);
std::string local_hitch_analysis(const HitchEvent& event, std::string_view lang);

}  // namespace velmora::ai
