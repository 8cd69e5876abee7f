#pragma once
// Child processes: started from an argv vector (never through a shell), with
// no console window on Windows, captured output and a deadline.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

struct ProcessOptions {
    double timeout_sec = 10.0;                 // the child is killed when it runs longer
    std::optional<std::filesystem::path> cwd;  // working folder, else ours
    std::size_t max_output_bytes = 8u << 20;   // per stream; the rest is read and dropped
    std::optional<std::string> stdin_data;     // written to the child's input, then closed
};

struct ProcessResult {
    bool started = false;    // the program could be started at all
    bool timed_out = false;  // killed at the deadline
    std::optional<int> exit_code;
    std::string out;    // standard output, raw bytes
    std::string err;    // standard error, raw bytes
    std::string error;  // why it could not start or why it ended abnormally, empty otherwise
};

// Runs argv[0] (a path, or a name looked up on PATH) and waits for it.
// Never throws.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A path to an executable `name` found on PATH (on Windows also trying
// PATHEXT endings), or absent.
std::optional<std::filesystem::path> find_on_path(const std::string& name);

// A child that keeps running while we read its output line by line (PresentMon).
class ChildProcess {
public:
    // Starts the child with its standard output on a pipe; standard error is
    // discarded. Absent when it could not be started (`error` says why).
    static std::unique_ptr<ChildProcess> spawn(const std::vector<std::string>& argv, std::string* error = nullptr);
    virtual ~ChildProcess() = default;
    // Blocks until a whole line (without its line ending) or the end of the
    // output; absent at the end. Lines longer than `max_line` are cut there.
    virtual std::optional<std::string> read_line(std::size_t max_line = 1 << 16) = 0;
    virtual bool running() = 0;
    virtual long long pid() const = 0;
    // Asks the child to end, waits up to `grace_sec`, then kills it; reaps it.
    // Linux: SIGTERM to its process group, then SIGKILL. Windows has no polite
    // request for a window-less child, so it is killed (with its job) at once.
    virtual void terminate(double grace_sec = 2.0) = 0;
};

// Starts a program detached from us (no window of ours, not waited for).
// Returns false when it could not be started.
bool spawn_detached(const std::vector<std::string>& argv,
                    const std::optional<std::filesystem::path>& cwd = std::nullopt);

// This process's id.
long long current_pid();

// The Windows command line for `argv` as the C runtime of the child splits it
// again: arguments with a space, tab, newline or double quote (and empty ones)
// are quoted, a double quote is escaped with a backslash, and backslashes
// are doubled only where they come before a double quote (also the closing
// one). Pure; compiled on every platform.
std::string build_command_line(const std::vector<std::string>& argv);

}  // namespace velmora::platform
