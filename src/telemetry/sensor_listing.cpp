#include "telemetry/sensor_listing.hpp"

#include <algorithm>

#include "common/format.hpp"
#include "common/text.hpp"

namespace velmora::telemetry {
namespace {

std::string unit_of(const TreeSensor& s) {
    const std::string lname = common::lower(s.name);
    switch (s.type) {
        case SensorType::Temperature:
            return "°C";
        case SensorType::Load:
            return "%";
        case SensorType::SmallData:
            return common::contains(lname, "gb") ? "GB" : "MB";
        case SensorType::Data:
            return "GB";
        case SensorType::Throughput:
            if (common::contains(lname, "mb/s")) return "MB/s";
            if (common::contains(lname, "kb/s")) return "KB/s";
            return "B/s";
        case SensorType::Clock:
            return "MHz";
        case SensorType::Power:
            return "W";
        case SensorType::Other:
            return "";
    }
    return "";
}

void add_hardware(std::vector<SensorReading>& out, const TreeHardware& hw, const std::string& source) {
    for (const auto& s : hw.sensors) out.push_back({hw.name, s.name, s.value, unit_of(s), source});
    for (const auto& sub : hw.sub_hardware) add_hardware(out, sub, source);
}

std::string csv_field(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    return "\"" + common::replace_all(s, "\"", "\"\"") + "\"";
}

std::string number(const std::optional<double>& v) { return common::has_number(v) ? common::shortest(*v) : ""; }

}  // namespace

std::vector<SensorReading> tree_readings(const SensorTree& tree, const std::string& source) {
    std::vector<SensorReading> out;
    for (const auto& hw : tree) add_hardware(out, hw, source);
    return out;
}

std::vector<SensorReading> snapshot_readings(const HardwareSnapshot& s) {
    std::vector<SensorReading> out;
    auto put = [&](const char* device, const char* name, const std::optional<double>& v, const char* unit,
                   std::string source) {
        if (common::has_number(v)) out.push_back({device, name, v, unit, std::move(source), true});
    };
    const std::string cpu_temp_source = s.cpu_temp_source == "acpi" ? "thermal zone" : "sensor tree";
    put("CPU", "Temperature", s.cpu_temp_c, "°C", cpu_temp_source);
    put("CPU", "SoC temperature", s.cpu_soc_temp_c, "°C", "sensor tree");
    put("CPU", "Load", s.cpu_load_pct, "%", "sensor tree / /proc/stat");
    put("CPU", "Clock", s.cpu_clock_mhz, "MHz", "sensor tree / cpufreq");
    put("CPU", "Maximum clock", s.cpu_clock_max_mhz, "MHz", "cpufreq");
    put("CPU", "Package power", s.cpu_power_w, "W", "sensor tree (RAPL)");
    put("CPU", "Package power limit", s.cpu_power_limit_w, "W", "powercap (RAPL)");
    put("CPU", "Thermal throttle events", s.cpu_throttle_events, "", "thermal_throttle");
    put("GPU", "Temperature", s.gpu_temp_c, "°C", "sensor tree / NVML");
    put("GPU", "Load", s.gpu_load_pct, "%", "sensor tree / NVML");
    put("GPU", "Core clock", s.gpu_core_clock_mhz, "MHz", "sensor tree / NVML");
    put("GPU", "Power", s.gpu_power_w, "W", "sensor tree / NVML");
    put("GPU", "Power limit", s.gpu_power_limit_w, "W", "hwmon power1_cap / NVML");
    put("GPU", "VRAM used", s.vram_used_mb, "MB", "drm / NVML");
    put("GPU", "VRAM total", s.vram_total_mb, "MB", "drm / NVML");
    if (s.gpu_throttle_reasons)
        put("GPU", "Throttle reasons (bits)", static_cast<double>(*s.gpu_throttle_reasons), "",
            "NVML / gpu_metrics / throttle files");
    put("iGPU", "Temperature", s.igpu_temp_c, "°C", "sensor tree");
    put("iGPU", "Load", s.igpu_load_pct, "%", "sensor tree");
    put("Memory", "RAM in use", s.ram_usage_pct, "%", "sensor tree / /proc/meminfo");
    put("Memory", "RAM used", s.ram_used_mb, "MB", "sensor tree / /proc/meminfo");
    put("Memory", "Major page faults", s.major_faults_per_s, "/s", "/proc/vmstat");
    put("Memory", "Swap-in", s.swap_in_mb_s, "MB/s", "/proc/vmstat");
    put("Memory", "Swap-out", s.swap_out_mb_s, "MB/s", "/proc/vmstat");
    put("Disk", "Read", s.disk_read_mb_s, "MB/s", "disk counters");
    put("Disk", "Write", s.disk_write_mb_s, "MB/s", "disk counters");
    const struct {
        const char* name;
        const PressureFigures* p;
    } pressures[] = {{"CPU", &s.psi_cpu}, {"I/O", &s.psi_io}, {"Memory", &s.psi_memory}};
    for (const auto& [name, p] : pressures) {
        put("Pressure", (std::string(name) + " some, 10 s").c_str(), p->some_avg10_pct, "%", "/proc/pressure");
        put("Pressure", (std::string(name) + " full, 10 s").c_str(), p->full_avg10_pct, "%", "/proc/pressure");
    }
    put("Network", "Ping", s.ping_ms, "ms", "ping " + s.network_target);
    put("Network", "Packet loss", s.packet_loss_pct, "%", "ping " + s.network_target);
    put("Network", "Link speed", s.net_link_speed_mbps, "Mbps", "network link");
    put("Frames", "FPS", s.fps, "", to_string(s.fps_source));
    put("Frames", "Frame time", s.frametime_ms, "ms", to_string(s.fps_source));
    put("Frames", "1% low", s.fps_1pct, "", to_string(s.fps_source));
    return out;
}

void SensorStats::add(const std::vector<SensorReading>& readings) {
    for (const auto& r : readings) {
        // The tree names a GPU's load and clock both "GPU Core": the unit tells them apart.
        const std::string key = r.device + '\x1f' + r.name + '\x1f' + r.unit + '\x1f' + r.source;
        auto [it, fresh] = _entries.try_emplace(key);
        Entry& e = it->second;
        if (fresh) {
            e.order = _next++;
            _device_order.try_emplace(r.device, _device_order.size());
        }
        e.row.reading = r;
        if (!common::has_number(r.value)) continue;
        const double v = *r.value;
        e.row.min = e.row.min ? std::min(*e.row.min, v) : v;
        e.row.max = e.row.max ? std::max(*e.row.max, v) : v;
        e.sum += v;
        ++e.row.samples;
        e.row.avg = e.sum / static_cast<double>(e.row.samples);
    }
}

void SensorStats::reset() {
    for (auto& [key, e] : _entries) {
        e.row.min.reset();
        e.row.max.reset();
        e.row.avg.reset();
        e.row.samples = 0;
        e.sum = 0;
    }
}

std::vector<SensorRow> SensorStats::rows() const {
    std::vector<const Entry*> sorted;
    sorted.reserve(_entries.size());
    for (const auto& [key, e] : _entries) sorted.push_back(&e);
    std::sort(sorted.begin(), sorted.end(), [this](const Entry* a, const Entry* b) {
        const auto da = _device_order.at(a->row.reading.device), db = _device_order.at(b->row.reading.device);
        return da != db ? da < db : a->order < b->order;
    });
    std::vector<SensorRow> out;
    out.reserve(sorted.size());
    for (const Entry* e : sorted) out.push_back(e->row);
    return out;
}

std::string sensor_rows_csv(const std::vector<SensorRow>& rows, const std::vector<std::string>& header) {
    std::vector<std::string> h;
    for (const auto& f : header) h.push_back(csv_field(f));
    std::string out = common::join(h, ",") + "\r\n";
    for (const auto& r : rows) {
        const auto& s = r.reading;
        out += csv_field(s.device) + "," + csv_field(s.name) + "," + number(s.value) + "," + number(r.min) + "," +
               number(r.max) + "," + number(r.avg) + "," + csv_field(s.unit) + "," + csv_field(s.source) + "\r\n";
    }
    return out;
}

}  // namespace velmora::telemetry
