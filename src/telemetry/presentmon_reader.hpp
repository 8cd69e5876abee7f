#pragma once
// The second frame source: PresentMon run as a child process aimed at the
// foreground process, its per-frame CSV lines read from standard output.
// Needs administrator rights and the PresentMon executable in the vendor
// folder. Header and line rules are pure functions; the reader runs the
// "pm-watch" thread and one "pm-stdout" thread per child.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "telemetry/source_records.hpp"
#include "telemetry/source_worker.hpp"
#include "telemetry/sources.hpp"

namespace velmora::telemetry {

// One CSV record (commas; double quotes around a field, "" inside one).
// Absent when a quoted field is not closed.
std::optional<std::vector<std::string>> parse_csv_record(std::string_view line);

// Column positions found in the header line.
struct PresentMonColumns {
    std::optional<std::size_t> interval;     // "msbetweenpresents" / "ms_between_presents", ms
    std::optional<std::size_t> application;  // "application" / "process"
    std::optional<std::size_t> pid;          // "processid" / "process_id" / "pid"
};
// Names trimmed and lower-cased after dropping a UTF-8 byte-order mark, so
// "MsBetweenPresents" (classic and current) and "msBetweenPresents"
// (--v1_metrics) both count; the last of several names of a kind wins.
PresentMonColumns parse_presentmon_header(std::string_view line);
// One frame line: fps = 1000 ÷ interval, frame time = interval (ms), the
// application name when that column exists, the pid column (truncated to an
// integer) or else `target_pid`. Absent for lines to skip: unparseable, too
// short, interval missing, not a number or not above 0.
std::optional<PresentMonMetrics> parse_presentmon_line(std::string_view line, const PresentMonColumns& columns,
                                                       std::optional<long long> target_pid);

// The executable in `folder`: names matching "PresentMon*.exe" sorted, then
// "presentmon*.exe" sorted; the first without "capture" or "installer" in
// its lower-cased name. Absent when the folder or such a file is missing.
std::optional<std::filesystem::path> find_presentmon_exe(const std::filesystem::path& folder);
// The child's command line for a target process.
std::vector<std::string> presentmon_command(const std::filesystem::path& exe, long long pid);
// <folder of the running executable>/vendor/presentmon.
std::filesystem::path default_presentmon_dir();

struct PresentMonOptions {
    std::optional<std::filesystem::path> folder;               // default: default_presentmon_dir()
    std::function<bool()> is_admin;                            // default: platform::is_admin()
    std::function<std::optional<long long>()> foreground_pid;  // default: get_foreground_pid()
    std::optional<long long> own_pid;                          // default: this process
    const common::Clock* clock = nullptr;                      // default: the system clock
};

// A frame older than this (s) is no longer live: the game has exited or
// stopped presenting, and its last frame must not pass for the current rate.
inline constexpr double PRESENTMON_FRAME_MAX_AGE_SEC = 2.0;

class PresentMonReader final : public PresentMonSource {
public:
    // Finds the executable once, here.
    explicit PresentMonReader(PresentMonOptions options = {});
    ~PresentMonReader() override;
    PresentMonReader(const PresentMonReader&) = delete;
    PresentMonReader& operator=(const PresentMonReader&) = delete;

    const std::optional<std::filesystem::path>& find_presentmon_exe() const;
    // The executable was found and still exists.
    bool available() override;
    // Starts the "pm-watch" thread once.
    void start() override;
    // Clears the running flag, stops the child, waits for the watcher at most 2 s.
    void stop() override;
    // Absent when unavailable or not elevated; else the latest frame (only the
    // name and pid while no frame has been seen, or when the latest is older
    // than PRESENTMON_FRAME_MAX_AGE_SEC) with every frame interval since the
    // previous read, which this read takes.
    std::optional<PresentMonMetrics> read() override;
    // Why the last child could not be started or read (diagnostics only).
    std::string last_error() const override;
    // Watch steps (foreground check, child start) finished since start(), and
    // a bounded wait for the n-th: how a caller on a manual clock knows that
    // the watcher has looked, without sleeping.
    std::uint64_t watch_steps() const;
    bool wait_for_watch_steps(std::uint64_t n, std::chrono::milliseconds limit) const;

private:
    struct State;
    std::shared_ptr<State> _state;
    SourceWorker _worker;
};

}  // namespace velmora::telemetry
