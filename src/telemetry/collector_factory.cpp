// The real sources of this platform, wired in one place. Each source class is
// written with its own interface; the small adapters here fit them to what the
// collector asks of a source.
#include <memory>

#include "common/log.hpp"
#include "network/network_link.hpp"
#include "network/network_monitor.hpp"
#include "telemetry/acpi_temp.hpp"
#include "telemetry/diagnostic_reader.hpp"
#include "telemetry/disk_io_fallback.hpp"
#include "telemetry/foreground.hpp"
#include "telemetry/frame_probe_reader.hpp"
#include "telemetry/sensor_tree_reader.hpp"
#include "telemetry/nvidia_gpu.hpp"
#include "telemetry/nvidia_smi.hpp"
#include "telemetry/presentmon_reader.hpp"
#include "telemetry/process_cpu.hpp"
#include "telemetry/process_enum.hpp"
#include "telemetry/rtss_reader.hpp"
#include "telemetry/sources.hpp"
#include "telemetry/user_mode_sensors.hpp"
#include "platform/elevation.hpp"
#include "platform/os.hpp"
#include "platform/os_choices.hpp"
#include "platform/gpu_devices.hpp"
#include "platform/child_process.hpp"

namespace velmora::telemetry {
namespace {

class UserModeAdapter final : public UserModeSource {
public:
    UserModeMetrics read(const UserModeNeeds& needs) override { return _sensors.read(needs); }
    void close() override { _sensors.close(); }

private:
    UserModeSensors _sensors;
};

// Background sources: start, stop and a cached read.
// `Why` names the reason the log gives when such a source has nothing.
template <typename Interface, typename Impl, typename Result, const char* Why>
class BackgroundAdapter final : public Interface {
public:
    template <typename... Args>
    explicit BackgroundAdapter(Args&&... args) : _impl(std::forward<Args>(args)...) {}
    void start() override { _impl.start(); }
    void stop() override { _impl.stop(); }
    Result read() override { return _impl.read(); }
    std::string last_error() const override { return Why; }

private:
    Impl _impl;
};

constexpr char NO_ZONE[] = "no thermal zone gives a CPU temperature";
constexpr char NO_NVIDIA[] = "neither NVML nor nvidia-smi gave a reading";
using AcpiAdapter = BackgroundAdapter<AcpiSource, AcpiTempMonitor, std::optional<double>, NO_ZONE>;
using NvidiaAdapter = BackgroundAdapter<NvidiaSource, NvidiaGpuReader, std::optional<NvidiaSmiMetrics>, NO_NVIDIA>;
// The NVIDIA source, when the card that feeds the GPU fields is NVIDIA's (or
// the platform lists no cards and the sensor library decides). Another
// vendor's discrete card must not have its fields completed from a second card.
std::unique_ptr<NvidiaSource> make_nvidia_source() {
    auto options = default_nvidia_gpu_options();
    options.log = [](const std::string& line) { common::log_warn("{}", line); };
    auto gpus = platform::list_gpu_devices();
    if (!gpus.empty()) {
        auto choice = platform::choose_gpus(gpus);
        if (!choice.discrete) return nullptr;
        const auto& card = gpus[*choice.discrete];
        if (card.driver != "nvidia") return nullptr;  // nouveau's values come from its hwmon
        options.asleep = platform::make_suspend_probe(card);
    }
    return std::make_unique<NvidiaAdapter>(std::move(options));
}
constexpr char NO_DISK[] = "no disk counters";
using DiskAdapter = BackgroundAdapter<DiskFallbackSource, DiskIoMonitor,
                                      std::pair<std::optional<double>, std::optional<double>>, NO_DISK>;
constexpr char NO_PING[] = "no ping answer";
using NetworkAdapter = BackgroundAdapter<NetworkSource, network::NetworkMonitor, network::NetworkMetrics, NO_PING>;

class RtssAdapter final : public RtssSource {
public:
    RtssAdapter() : _reader([] { return get_foreground_pid(); }) {}
    std::optional<RtssMetrics> read() override { return _reader.read(); }
    std::string last_error() const override { return "no RTSS shared memory (RTSS is not running)"; }

private:
    RtssReader _reader;
};

PresentMonOptions presentmon_options() {
    PresentMonOptions o;
    o.is_admin = [] { return platform::is_admin(); };
    o.foreground_pid = [] { return get_foreground_pid(); };
    return o;
}

class FrameProbeAdapter final : public FrameProbeSource {
public:
    FrameProbeAdapter() : _reader(options()) {}
    std::optional<FrameProbeMetrics> read() override { return _reader.read(); }

private:
    static FrameProbeOptions options() {
        FrameProbeOptions o;
        o.foreground_pid = [] { return get_foreground_pid(); };
        o.own_pid = platform::current_pid();
        return o;
    }
    FrameProbeReader _reader;
};

class DiagnosticAdapter final : public DiagnosticSource {
public:
    DiagnosticAdapter() : _reader(default_diagnostic_parts()) {}
    DiagnosticMetrics read(const DiagnosticNeeds& needs) override { return _reader.read(needs); }

private:
    DiagnosticReader _reader;
};

class LinkAdapter final : public LinkSource {
public:
    network::NetworkLinkInfo read_network_link() override { return network::read_network_link(); }
};

class ProcessAdapter final : public ProcessSource {
public:
    std::optional<std::pair<long long, std::string>> find_game_process(
        const std::vector<std::string>& preferred) override {
        return find_followed_game(_cpu, preferred);
    }
    ProcessRef get_foreground_process() override {
        auto [pid, name] = telemetry::get_foreground_process();
        return {pid, name};
    }
    std::vector<ProcessCpuSample> poll_top(int top_n, const std::set<long long>& exclude_pids) override {
        return _cpu.poll(top_n, exclude_pids);
    }
    long long own_pid() override { return platform::current_pid(); }
    bool is_running(long long pid) override { return platform::system_process_table().is_running(pid); }

private:
    ProcessCpuMonitor _cpu;
};

}  // namespace

CollectorSources make_default_sources(bool lhm_kernel) {
    CollectorSources s;
    s.sensors = std::make_unique<SensorTreeReader>(lhm_kernel);
    s.user_mode = std::make_unique<UserModeAdapter>();
    s.acpi = std::make_unique<AcpiAdapter>(2.0);
    s.nvidia = make_nvidia_source();
    s.disk_fallback = std::make_unique<DiskAdapter>(2.0);
    // RTSS is a Windows program: elsewhere there is no shared memory of its
    // to look for on every poll (the frame probe gives the frames there).
    if (platform::os_choices().frames_from_rtss) s.rtss = std::make_unique<RtssAdapter>();
    // PresentMon traces Windows events with administrator rights: where
    // neither exists there is no such source, and no hint to elevate for it.
    if (platform::elevation_exists()) s.presentmon = std::make_unique<PresentMonReader>(presentmon_options());
    s.frame_probe = std::make_unique<FrameProbeAdapter>();
    s.network = std::make_unique<NetworkAdapter>("1.1.1.1", 2.0, 30);
    s.link = std::make_unique<LinkAdapter>();
    s.processes = std::make_unique<ProcessAdapter>();
    s.diagnostics = std::make_unique<DiagnosticAdapter>();
    return s;
}

bool default_is_admin() { return platform::is_admin(); }

}  // namespace velmora::telemetry
