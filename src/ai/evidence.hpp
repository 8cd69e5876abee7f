#pragma once
// Causes named from the stall and limit figures, each with the figures that
// show it: the GPU held at a limit by its own throttle reasons, the CPU
// clock pulled down by thermal throttling or its power limit, the game
// waiting on disk (I/O pressure), memory pressure (major faults, swap-in,
// memory stalls), VRAM full. The offline analyser appends them after its
// own causes and the prompts carry the same lines.
//
// An event cause is named only when the figures before and during the event
// both exist and show the change: a condition already present before (an
// RDNA 3 card reports its hot-spot limit even when idle) explains no drop.
// Sentences are complete ("…" + "."), in the language asked ("pt" exactly:
// Portuguese).
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/snapshot.hpp"

namespace velmora::ai {

enum class EvidenceEvent { DROP, HITCH };

std::vector<std::string> event_evidence(const telemetry::HardwareSnapshot& before,
                                        const telemetry::HardwareSnapshot& during, EvidenceEvent event,
                                        std::string_view lang);

// Conditions standing in one snapshot (the current-metrics analysis and prompts).
std::vector<std::string> snapshot_evidence(const telemetry::HardwareSnapshot& s, std::string_view lang);

// The packet loss of an event that was already high before it, as a standing
// condition; empty when the loss rose or was not high before.
std::string standing_loss(const telemetry::HardwareSnapshot& before, const telemetry::HardwareSnapshot& during,
                          EvidenceEvent event, std::string_view lang);

// Prompt lines ("Evidence:"/"Evidências:" and "- …" lines), empty without evidence.
std::string evidence_prompt_block(const std::vector<std::string>& lines, std::string_view lang);

}  // namespace velmora::ai
