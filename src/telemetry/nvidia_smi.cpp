#include "telemetry/nvidia_smi.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>
#include <system_error>

#include "common/text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/child_process.hpp"
#include "platform/os.hpp"
#include "platform/os_choices.hpp"
#include "common/log.hpp"

namespace velmora::telemetry {

const char* const NVIDIA_SMI_QUERY_ARG = "--query-gpu=temperature.gpu,utilization.gpu,memory.used,memory.total";
const char* const NVIDIA_SMI_FORMAT_ARG = "--format=csv,noheader,nounits";

std::optional<double> parse_nvidia_smi_value(std::string_view part) {
    std::string s = common::trim(part);
    if (s.empty() || s == "[N/A]" || s == "N/A") return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    if (v != v || v - v != 0.0) return std::nullopt;
    return v;
}

std::optional<NvidiaSmiMetrics> parse_nvidia_smi_output(std::string_view output) {
    auto lines = common::split_lines(common::trim(output));
    if (lines.empty() || lines[0].empty()) return std::nullopt;
    auto parts = common::split(lines[0], ",");
    if (parts.size() < 4) return std::nullopt;
    NvidiaSmiMetrics m;
    m.gpu_temp_c = parse_nvidia_smi_value(parts[0]);
    m.gpu_load_pct = parse_nvidia_smi_value(parts[1]);
    m.vram_used_mb = parse_nvidia_smi_value(parts[2]);
    m.vram_total_mb = parse_nvidia_smi_value(parts[3]);
    return m;
}

std::optional<std::filesystem::path> locate_nvidia_smi(
    const std::function<std::optional<std::filesystem::path>(const std::string&)>& on_path,
    const std::function<bool(const std::filesystem::path&)>& is_file) {
    if (auto p = on_path("nvidia-smi")) return p;
    for (const char* fixed :
         {"C:\\Windows\\System32\\nvidia-smi.exe", "C:\\Program Files\\NVIDIA Corporation\\NVSMI\\nvidia-smi.exe"}) {
        std::filesystem::path p(fixed);
        if (is_file(p)) return p;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_nvidia_smi() {
    return locate_nvidia_smi([](const std::string& name) { return platform::find_on_path(name); },
                             [](const std::filesystem::path& p) {
                                 // The fixed locations are Windows folders; they name nothing elsewhere.
                                 return platform::os_choices().fixed_program_folders && platform::is_file(p);
                             });
}

struct NvidiaSmiReader::State {
    double min_interval = 1.0;  // s
    std::optional<std::filesystem::path> tool;
    const common::Clock* clock = nullptr;
    std::mutex lock;
    std::optional<NvidiaSmiMetrics> last;  // guarded by lock
    double last_time = 0.0;                // monotonic s, guarded by lock
    double wait_until = 0.0;               // monotonic s, owned by the thread
    std::function<bool()> asleep;          // set before start
    std::atomic<long long> runs{0};        // child processes started

    bool sleeping() {
        if (!asleep || !asleep()) return false;
        std::lock_guard<std::mutex> g(lock);
        last.reset();
        return true;
    }

    std::optional<NvidiaSmiMetrics> cached() {
        std::lock_guard<std::mutex> g(lock);
        return last;
    }

    std::optional<NvidiaSmiMetrics> query() {
        if (!tool) return std::nullopt;
        if (sleeping()) return std::nullopt;
        {
            std::lock_guard<std::mutex> g(lock);
            if (last && clock->monotonic() - last_time < min_interval) return last;
        }
        try {
            platform::ProcessOptions options;
            options.timeout_sec = 2.0;
            options.max_output_bytes = 64 * 1024;  // a few lines per GPU; the rest is dropped
            runs.fetch_add(1);
            auto result = platform::run_process({tool->string(), NVIDIA_SMI_QUERY_ARG, NVIDIA_SMI_FORMAT_ARG}, options);
            if (!result.started || result.timed_out) return cached();
            auto parsed = parse_nvidia_smi_output(result.out);
            if (!parsed) return cached();
            std::lock_guard<std::mutex> g(lock);
            last = parsed;
            last_time = clock->monotonic();
            return last;
        } catch (...) {
            common::log_caught("nvidia_smi find_nvidia_smi");
            return cached();
        }
    }

    void poll_once() {
        double now = clock->monotonic();
        if (now < wait_until) return;
        if (sleeping()) return;  // no back-off: the card may wake at any moment
        if (!query()) wait_until = now + 15.0;
    }
};

NvidiaSmiReader::NvidiaSmiReader(double min_interval_sec)
    : NvidiaSmiReader(min_interval_sec, find_nvidia_smi(), common::system_clock()) {}

NvidiaSmiReader::NvidiaSmiReader(double min_interval_sec, std::optional<std::filesystem::path> tool,
                                 const common::Clock& clock)
    : _state(std::make_shared<State>()) {
    _state->min_interval = min_interval_sec;
    _state->tool = std::move(tool);
    _state->clock = &clock;
}

NvidiaSmiReader::~NvidiaSmiReader() { stop(); }

void NvidiaSmiReader::start() {
    if (!_state->tool) return;
    _worker.start("nvidia-smi", [state = _state] {
        state->poll_once();
        return state->min_interval;
    });
}

void NvidiaSmiReader::stop() { _worker.stop(1.5); }

std::optional<NvidiaSmiMetrics> NvidiaSmiReader::read() {
    if (_worker.running()) return _state->cached();
    return _state->query();
}

std::optional<NvidiaSmiMetrics> NvidiaSmiReader::query() { return _state->query(); }
void NvidiaSmiReader::poll_once() { _state->poll_once(); }
const std::optional<std::filesystem::path>& NvidiaSmiReader::tool() const { return _state->tool; }
void NvidiaSmiReader::set_sleep_gate(std::function<bool()> asleep) { _state->asleep = std::move(asleep); }
long long NvidiaSmiReader::runs() const { return _state->runs.load(); }

}  // namespace velmora::telemetry
