#pragma once
// The probe's side of the overlay's shared state (see hud_state.hpp): one
// consistent copy of the file, checked, or nothing. Two preads, no waiting.
#include <optional>

#include "probe/hud_state.hpp"

namespace velmora::probe {

// The state file of this user in the ring folder: "/dev/shm/velmora-hud-<uid>".
void hud_state_path(char* out, std::size_t cap) noexcept;

// A checked copy of the state at `path`: absent when the file is missing, not
// a regular file of this user, the wrong size or format, or being written.
// Implausible sensor values lose their flag; game entries are cut to their
// buffers and their count; an out-of-range limit or corner is dropped.
std::optional<HudState> read_hud_state(const char* path) noexcept;

// The entry for `process_name`, or nullptr.
const HudGameEntry* find_game(const HudState& state, const char* process_name) noexcept;

}  // namespace velmora::probe
