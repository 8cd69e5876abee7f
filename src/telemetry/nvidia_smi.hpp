#pragma once
// GPU temperature, load and memory of an NVIDIA card through NVIDIA's
// nvidia-smi tool, run on a background thread about once per second so the
// collector never waits for the child process.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/source_records.hpp"
#include "telemetry/source_worker.hpp"
#include "common/clock.hpp"

namespace velmora::telemetry {

// The two arguments of the query, exactly as passed.
extern const char* const NVIDIA_SMI_QUERY_ARG;
extern const char* const NVIDIA_SMI_FORMAT_ARG;

// One value of the CSV: absent for "[N/A]", "N/A", empty or anything that is
// not a whole decimal number.
std::optional<double> parse_nvidia_smi_value(std::string_view part);
// The first GPU's line of the tool's output: temperature (°C), load (%),
// memory used and total (MiB). Absent when there is no line or fewer than 4 parts.
std::optional<NvidiaSmiMetrics> parse_nvidia_smi_output(std::string_view output);

// The tool's location: "nvidia-smi" on the search path (found by
// `on_path`), then the two fixed Windows locations that `is_file` accepts.
std::optional<std::filesystem::path> locate_nvidia_smi(
    const std::function<std::optional<std::filesystem::path>(const std::string&)>& on_path,
    const std::function<bool(const std::filesystem::path&)>& is_file);
// The same for this machine.
std::optional<std::filesystem::path> find_nvidia_smi();

class NvidiaSmiReader {
public:
    // Locates the tool on this machine.
    explicit NvidiaSmiReader(double min_interval_sec = 1.0);
    // Uses `tool` as found (absent: no tool) and `clock` for the interval
    // and back-off decisions.
    NvidiaSmiReader(double min_interval_sec, std::optional<std::filesystem::path> tool,
                    const common::Clock& clock = common::system_clock());
    ~NvidiaSmiReader();
    NvidiaSmiReader(const NvidiaSmiReader&) = delete;
    NvidiaSmiReader& operator=(const NvidiaSmiReader&) = delete;

    // Starts the "nvidia-smi" thread, unless there is no tool or it runs already.
    void start();
    // Clears the running flag and waits for the thread at most 1.5 s.
    void stop();
    // While the thread runs: the last result. Otherwise one synchronous query.
    std::optional<NvidiaSmiMetrics> read();

    // One query (rate-limited by the minimum interval; the last result on failure).
    std::optional<NvidiaSmiMetrics> query();
    // One pass of the thread's loop without its pause (tests drive it with a manual clock).
    void poll_once();
    // While `asleep` answers true (the card is runtime-suspended) the tool is
    // not run, since asking wakes the card, and the last result is dropped.
    // Set before start().
    void set_sleep_gate(std::function<bool()> asleep);
    // Child processes started so far.
    long long runs() const;
    const std::optional<std::filesystem::path>& tool() const;

private:
    struct State;
    std::shared_ptr<State> _state;
    SourceWorker _worker;
};

}  // namespace velmora::telemetry
