#pragma once
// Administrator rights: the check, the relaunch through the elevation prompt,
// and the start-up rule built on both.
#include <string>
#include <vector>

namespace velmora::platform {

// True when this process runs with administrator rights. Windows: the shell's
// IsUserAnAdmin; any failure counts as false. Other systems: always false.
bool is_admin();

// True where administrator rights are something a user can grant this
// program (Windows, with its elevation prompt), so that a hint to restart
// elevated can help. Other systems: false; nothing there needs them.
bool elevation_exists();

// Relaunches this program elevated ("runas") with the same arguments and the
// executable's folder as working folder. Returns true at once when already
// elevated; false when the prompt was declined or the launch failed; on
// success it does not return (the process ends with exit code 0).
// Other systems: false.
bool request_admin();

// Returns when the process may go on; otherwise ends it (code 0 after handing
// over to the elevated instance, 1 when elevation was refused or failed).
// Other systems: returns.
void ensure_admin();

// Joins arguments into one command-line string for the relaunch: an empty
// argument becomes "", one with a space, tab or double quote is enclosed in
// double quotes with each double quote written as \" , anything else stays
// as it is; tokens are joined by single spaces. Backslashes are never
// doubled (unlike build_command_line in process.hpp).
std::string subprocess_quote_args(const std::vector<std::string>& args);

}  // namespace velmora::platform
