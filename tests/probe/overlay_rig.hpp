#pragma once
// What the overlay's end-to-end tests share: private mount and network
// namespaces (as root) so that /dev/shm is the test's own and nothing leaves
// the machine, programs started with an environment of the test's choosing,
// screenshots of a window on Xvfb, and Velmora's shared state written as
// Velmora writes it.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velmora::test::overlay {

// Whether the namespaces could be made (set up by the test environment the
// rig registers).
bool private_namespaces();

std::string run_capture(const std::string& command);
bool have(const char* program);

// `argv` with this process's environment plus `set`; its output to `log`.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& set,
            const std::filesystem::path& log);
// The exit status of `pid`, killing it after `seconds` (-2 then).
int wait_exit(pid_t pid, int seconds);

// The id of the root's child window whose xwininfo line contains `marker`
// (e.g. "(has no name): ()" or "\"glxgears\""), waiting up to 10 s.
std::string find_window(const std::string& display, const std::string& marker);

// Screenshot of the window as PNG at `png`; returns the RGB hex of the pixel
// at (x, y), e.g. "F5A623".
std::string screenshot(const std::string& display, const std::string& window, const std::filesystem::path& png, int x,
                       int y);
// Screenshots until the pixel at (x, y) is `want` or `seconds` pass; the last seen.
std::string screenshot_until(const std::string& display, const std::string& window, const std::filesystem::path& png,
                             int x, int y, const std::string& want, int seconds);

std::string read_text(const std::filesystem::path& p);

// Velmora's shared state with `flags` and a full set of sensor readings;
// with `game`, that executable's entry switches the overlay on.
void write_state(std::uint32_t flags, const char* game = nullptr);
// No shared state, as when Velmora does not run.
void remove_state();

// Where the tests leave their screenshots for a person to look at.
std::filesystem::path screenshot_dir();

// The panel's accent edge: its top row, a little in from its left side
// (top-left corner, a window 480 to 1440 pixels high).
inline constexpr int EDGE_X = 40, EDGE_Y = 16;
inline constexpr const char* DARK_ACCENT = "F5A623";
inline constexpr const char* LIGHT_ACCENT = "D97706";

}  // namespace velmora::test::overlay
