#pragma once
// What the collector needs of each source. The collector owns one of each,
// handed to it in a CollectorSources; make_default_sources() builds the real
// ones for this platform, tests hand it fakes.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "network/network_records.hpp"
#include "telemetry/source_records.hpp"

namespace velmora::telemetry {

// Every source that can say why it delivered nothing.
class DiagnosedSource {
public:
    virtual ~DiagnosedSource() = default;
    // Why the last read delivered nothing, for the log; empty when unknown.
    virtual std::string last_error() const { return {}; }
};

// A source with a background thread of its own; read() returns its cached value.
class BackgroundSource : public DiagnosedSource {
public:
    virtual void start() = 0;
    virtual void stop() = 0;
};

class SensorSource : public DiagnosedSource {
public:
    virtual std::optional<SensorTreeMetrics> read() = 0;  // absent: library not usable or read failed
    virtual bool kernel_enabled() const = 0;
    virtual void configure(bool kernel) = 0;  // called from the UI thread
    virtual void close() = 0;
    // Whether each read also lists every tree input (costly; off unless a page shows them).
    virtual void list_inputs(bool) {}
};

class UserModeSource {
public:
    virtual ~UserModeSource() = default;
    // Disk rates always; CPU load and memory where `needs` asks for them.
    virtual UserModeMetrics read(const UserModeNeeds& needs) = 0;
    virtual void close() = 0;
};

class DiskFallbackSource : public BackgroundSource {
public:
    // (read MB/s, write MB/s), the last values obtained.
    virtual std::pair<std::optional<double>, std::optional<double>> read() = 0;
};

class AcpiSource : public BackgroundSource {
public:
    virtual std::optional<double> read() = 0;  // °C, the last accepted value
};

class NvidiaSource : public BackgroundSource {
public:
    virtual std::optional<NvidiaSmiMetrics> read() = 0;
};

class RtssSource : public DiagnosedSource {
public:
    // Absent when the shared memory does not exist or is not valid.
    virtual std::optional<RtssMetrics> read() = 0;
};

class PresentMonSource : public BackgroundSource {
public:
    virtual bool available() = 0;
    virtual std::optional<PresentMonMetrics> read() = 0;
};

class FrameProbeSource {
public:
    virtual ~FrameProbeSource() = default;
    // Absent when no game with the frame probe is presenting.
    virtual std::optional<FrameProbeMetrics> read() = 0;
};

class NetworkSource : public BackgroundSource {
public:
    virtual network::NetworkMetrics read() = 0;
};

class LinkSource {
public:
    virtual ~LinkSource() = default;
    virtual network::NetworkLinkInfo read_network_link() = 0;  // may throw; the collector catches it
};

class DiagnosticSource {
public:
    virtual ~DiagnosticSource() = default;
    virtual DiagnosticMetrics read(const DiagnosticNeeds& needs) = 0;
};

// A process id and executable name; either may be absent.
struct ProcessRef {
    std::optional<long long> pid;
    std::optional<std::string> name;
};

class ProcessSource {
public:
    virtual ~ProcessSource() = default;
    // (pid, executable name) of a running game, preferring `preferred` names.
    virtual std::optional<std::pair<long long, std::string>> find_game_process(
        const std::vector<std::string>& preferred) = 0;
    virtual ProcessRef get_foreground_process() = 0;
    // The heaviest processes, heaviest first (the top-CPU monitor's poll).
    virtual std::vector<ProcessCpuSample> poll_top(int top_n, const std::set<long long>& exclude_pids) = 0;
    virtual long long own_pid() = 0;
    // Whether a process with this id still runs; a source that cannot tell says yes.
    virtual bool is_running(long long pid) {
        (void)pid;
        return true;
    }
};

struct CollectorSources {
    std::unique_ptr<SensorSource> sensors;  // may be null: no sensor library at all
    std::unique_ptr<UserModeSource> user_mode;
    std::unique_ptr<AcpiSource> acpi;
    std::unique_ptr<NvidiaSource> nvidia;
    std::unique_ptr<DiskFallbackSource> disk_fallback;
    std::unique_ptr<RtssSource> rtss;
    std::unique_ptr<PresentMonSource> presentmon;
    std::unique_ptr<FrameProbeSource> frame_probe;  // may be null: no frame probe on this system
    std::unique_ptr<NetworkSource> network;
    std::unique_ptr<LinkSource> link;
    std::unique_ptr<ProcessSource> processes;
    std::unique_ptr<DiagnosticSource> diagnostics;  // may be null: no stall or limit counters
};

// The real sources of this platform, in the collector's order of creation.
CollectorSources make_default_sources(bool lhm_kernel);
// The process's administrator check, as every poll records it.
bool default_is_admin();

}  // namespace velmora::telemetry
