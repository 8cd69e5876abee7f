#pragma once
// The program's log: a rotating file in the user data folder (and stderr in
// development builds). Everything below the window logs through here; nothing
// is logged per poll — sources report changes of state through StateLog.
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace velmora::common {

enum class LogLevel { DEBUG, INFO, WARN, ERR };

struct LogOptions {
    std::optional<std::filesystem::path> file;  // velmora.log; absent = no file
    bool to_stderr = false;
    LogLevel level = LogLevel::INFO;
    std::size_t max_bytes = 1024 * 1024;  // one file's size before it rotates (bytes)
    std::size_t max_files = 3;            // rotated files kept beside the current one
};

// Opens the log's sinks, replacing earlier ones. Returns a reason when the file
// cannot be opened (the other sinks still work). Never throws.
std::optional<std::string> init_log(const LogOptions& options);
// Flushes and closes every sink; later messages go nowhere.
void shutdown_log();

// A text that must never reach the log (an API key): every occurrence in a
// later message is replaced by "***". Empty and very short texts are ignored.
void add_log_secret(std::string_view secret);

// One message, scrubbed of secrets and of control characters. Never throws.
void log_message(LogLevel level, std::string_view text);

template <class... Args>
void log_debug(fmt::format_string<Args...> f, Args&&... args) {
    log_message(LogLevel::DEBUG, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void log_info(fmt::format_string<Args...> f, Args&&... args) {
    log_message(LogLevel::INFO, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void log_warn(fmt::format_string<Args...> f, Args&&... args) {
    log_message(LogLevel::WARN, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void log_error(fmt::format_string<Args...> f, Args&&... args) {
    log_message(LogLevel::ERR, fmt::format(f, std::forward<Args>(args)...));
}

// For a catch block that must not let an exception out: logs where it was
// caught and what it was (the current exception's what(), or "unknown").
// The same fault caught again (same place, same text) is not logged again, so
// a fault that repeats on every poll leaves one line. Call it only inside a
// catch block.
void log_caught(std::string_view where) noexcept;

// The state of one source (a sensor reader, a child program, a cache): logs
// when it goes dark, when its reason changes, and when it comes back — once per
// change, never per poll. Thread-safe.
class StateLog {
public:
    explicit StateLog(std::string source) : _source(std::move(source)) {}
    // The source delivered. Logs "<source>: available again" after a failure.
    void ok();
    // The source failed with `reason`. Logs only when the reason is new.
    void failed(std::string_view reason, LogLevel level = LogLevel::WARN);

private:
    std::mutex _lock;
    std::string _source;
    bool _known = false;    // a state has been seen
    bool _failing = false;  // the last state was a failure
    std::string _reason;    // the last failure's reason
};

}  // namespace velmora::common
