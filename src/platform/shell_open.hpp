#pragma once
// Handing a web address or a document to the system's default handler, and
// asking the shell to start a program.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velmora::platform {

// Whether shell_open hands `target` on: an http://, https:// or mailto:
// address (scheme in any letter case, something after it, and no blank,
// control character or double quote, on which a handler's command line could
// be split), or the absolute path of an existing regular file (UTF-8).
// Everything else is refused: relative paths, folders, other schemes such as
// javascript: or file:, and text that a program would read as an option.
// The target comes from outside input at times, so it must never be able to
// choose what is run. Never throws.
bool shell_open_accepts(const std::string& target);

// The system step behind shell_open, called only with an accepted target;
// returns whether the handler could be started.
using ShellOpener = std::function<bool(const std::string& target)>;

// Opens `target` with the system's default handler (the browser, the mail
// program, the application of the file's type) without waiting for it.
// Windows: ShellExecuteW with the verb "open". Linux: `xdg-open <target>`
// started detached. False when the target is refused (then nothing is run)
// or the handler could not be started. Note that the default handler of a
// program file runs it: callers pass files they wrote. Never throws.
bool shell_open(const std::string& target);
// The same acceptance rule in front of another system step (tests).
bool shell_open(const std::string& target, const ShellOpener& opener);

// Asks the shell to start the program `exe` with its default verb, in `cwd`
// when given — the way to start a program that process creation could not
// (one that needs elevation, say). Windows: ShellExecuteW; true when it
// succeeded. Other systems have no such fallback: false. Never throws.
bool shell_run(const std::filesystem::path& exe, const std::optional<std::filesystem::path>& cwd = std::nullopt);

}  // namespace velmora::platform
