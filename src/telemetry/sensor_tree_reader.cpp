#include "telemetry/sensor_tree_reader.hpp"
#include "telemetry/sensor_listing.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "platform/sensor_provider.hpp"
#include "common/log.hpp"

namespace velmora::telemetry {
namespace {

bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool has_any(std::string_view s, std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return has(s, p); });
}

bool is_any(std::string_view s, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return s == n; });
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool is_gpu(HardwareKind k) {
    return k == HardwareKind::GpuNvidia || k == HardwareKind::GpuAmd || k == HardwareKind::GpuIntel;
}

// Per metric key the best (score, value) so far.
class BestTable {
public:
    enum Key {
        cpu_temp,
        cpu_temp_mobo,
        cpu_soc,
        gpu_temp,
        igpu_temp,
        cpu_load,
        gpu_load,
        igpu_load,
        ram_load,
        ram_used,
        ram_total,
        ram_available,
        vram_used,
        vram_total,
        cpu_clock,
        gpu_clock,
        cpu_power,
        gpu_power,
        igpu_vram_used,
        igpu_vram_total,
        igpu_clock,
        igpu_power,
        key_count
    };

    void offer(Key key, int score, double value) {
        if (score <= 0) return;
        auto& slot = _slots[key];
        bool higher_value_wins_ties = key == gpu_load || key == igpu_load;
        if (!slot.set || score > slot.score || (higher_value_wins_ties && score == slot.score && value > slot.value)) {
            slot = {true, score, value};
        }
    }
    std::optional<double> get(Key key) const {
        const auto& slot = _slots[key];
        return slot.set ? std::optional<double>(slot.value) : std::nullopt;
    }

private:
    struct Slot {
        bool set = false;
        int score = 0;
        double value = 0;
    };
    Slot _slots[key_count];
};

struct Walk {
    BestTable best;
    std::vector<double> reads;   // MB/s
    std::vector<double> writes;  // MB/s
    int null_cpu_temps = 0;
    int discrete_items = 0;   // GPU items that are not integrated
    int discrete_values = 0;  // values those items gave
    std::string lowered;      // reused buffer

    // An integrated GPU: placed so by the provider, or of kind GpuIntel when
    // the provider does not know (the sensor library's own trees).
    static bool integrated(const TreeHardware& hw) {
        if (hw.placement != GpuPlacement::Unknown) return hw.placement == GpuPlacement::Integrated;
        return hw.kind == HardwareKind::GpuIntel;
    }

    void hardware(const TreeHardware& hw) {
        bool igpu = is_gpu(hw.kind) && integrated(hw);
        if (is_gpu(hw.kind) && !igpu) {
            ++discrete_items;
            for (const auto& s : hw.sensors)
                if (s.value) ++discrete_values;
        }
        for (const auto& s : hw.sensors) sensor(hw.kind, igpu, s);
        for (const auto& sub : hw.sub_hardware) hardware(sub);
    }

    void sensor(HardwareKind kind, bool igpu, const TreeSensor& s) {
        lowered.assign(s.name);
        for (auto& c : lowered)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        std::string_view name(lowered);
        using B = BestTable;
        if (!s.value) {
            if (kind == HardwareKind::Cpu && s.type == SensorType::Temperature && !has(name, "distance"))
                ++null_cpu_temps;
            return;
        }
        double v = *s.value;
        if (!std::isfinite(v)) return;
        switch (s.type) {
            case SensorType::Temperature:
                if (kind == HardwareKind::Cpu) {
                    best.offer(B::cpu_temp, sensor_tree_rules::cpu_temp(name), v);
                } else if (kind == HardwareKind::Motherboard) {
                    int soc = sensor_tree_rules::soc_temp(name);
                    if (soc > 0)
                        best.offer(B::cpu_soc, soc, v);
                    else
                        best.offer(B::cpu_temp_mobo, sensor_tree_rules::mobo_cpu_temp(name), v);
                } else if (is_gpu(kind)) {
                    best.offer(igpu ? B::igpu_temp : B::gpu_temp, sensor_tree_rules::gpu_temp(name), v);
                }
                break;
            case SensorType::Load:
                if (kind == HardwareKind::Cpu)
                    best.offer(B::cpu_load, sensor_tree_rules::cpu_load(name), v);
                else if (is_gpu(kind))
                    best.offer(igpu ? B::igpu_load : B::gpu_load, sensor_tree_rules::gpu_load(name), v);
                else if (kind == HardwareKind::Memory)
                    best.offer(B::ram_load, sensor_tree_rules::memory_load(name), v);
                break;
            case SensorType::SmallData:
            case SensorType::Data:
                if (is_gpu(kind)) {
                    double mb = sensor_tree_rules::to_mb(name, s.type, v);
                    best.offer(igpu ? B::igpu_vram_used : B::vram_used, sensor_tree_rules::vram_used(name), mb);
                    best.offer(igpu ? B::igpu_vram_total : B::vram_total, sensor_tree_rules::vram_total(name), mb);
                } else if (kind == HardwareKind::Memory) {
                    double mb = sensor_tree_rules::to_mb(name, s.type, v);
                    if (has(name, "used"))
                        best.offer(B::ram_used, 80, mb);
                    else if (has(name, "total"))
                        best.offer(B::ram_total, 80, mb);
                    else if (has(name, "available"))
                        best.offer(B::ram_available, 80, mb);
                }
                break;
            case SensorType::Throughput:
                if (kind == HardwareKind::Storage) {
                    if (has(name, "read"))
                        reads.push_back(sensor_tree_rules::to_mb_s(name, v));
                    else if (has(name, "write"))
                        writes.push_back(sensor_tree_rules::to_mb_s(name, v));
                }
                break;
            case SensorType::Clock:
                if (kind == HardwareKind::Cpu)
                    best.offer(B::cpu_clock, sensor_tree_rules::cpu_clock(name), v);
                else if (is_gpu(kind))
                    best.offer(igpu ? B::igpu_clock : B::gpu_clock, sensor_tree_rules::gpu_clock(name), v);
                break;
            case SensorType::Power:
                if (kind == HardwareKind::Cpu)
                    best.offer(B::cpu_power, sensor_tree_rules::cpu_power(name), v);
                else if (is_gpu(kind))
                    best.offer(igpu ? B::igpu_power : B::gpu_power, sensor_tree_rules::gpu_power(name), v);
                break;
            case SensorType::Other:
                break;
        }
    }
};

std::optional<double> largest(const std::vector<double>& values) {
    if (values.empty()) return std::nullopt;
    return *std::max_element(values.begin(), values.end());
}

}  // namespace

namespace sensor_tree_rules {

int cpu_temp(std::string_view n) {
    if (has_any(n, {"distance", "tjmax"})) return -1;
    if (has_any(n, {"ambient", "motherboard", "aux", "dimm", "pch", "chipset", "vrm", "mosfet", "external"})) return -1;
    if (has_any(n, {"soc", "system agent", "sa ", "vccin"})) return -1;
    if (has_any(n, {"tctl", "tdie", "package", "cpu package", "cpu die", "pacote", "cpu (tctl", "ia cores",
                    "cpu temperature"}))
        return 100;
    if (has_any(n, {"core max", "core average", "average", "núcleo máx"})) return 80;
    if (has_any(n, {"p-core", "p core", "performance"})) return 70;
    if (has_any(n, {"e-core", "e core", "efficient", "lp-e"})) return 55;
    if (has_any(n, {"cpu core", "core #", "núcleo"})) return 40;
    if (has_any(n, {"cpu", "core"})) return 30;
    return 10;
}

int mobo_cpu_temp(std::string_view n) {
    if (has_any(n, {"ambient", "aux", "dimm", "pch", "chipset", "vrm", "mos", "external", "system", "board",
                    "motherboard"}))
        return -1;
    if (has_any(n, {"package", "tctl", "tdie", "cpu die", "cpu package"})) return 40;
    if (has(n, "cpu")) return 15;
    return -1;
}

// "soc" counts as a word of its own: board sensors such as "CPU Socket" and
// "VSoC MOS" (the socket thermistor, the SoC rail's MOSFETs) hold the letters
// but are not the SoC.
static bool has_soc_word(std::string_view n) {
    auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
    for (auto pos = n.find("soc"); pos != std::string_view::npos; pos = n.find("soc", pos + 1)) {
        bool before = pos > 0 && letter(n[pos - 1]);
        bool after = pos + 3 < n.size() && letter(n[pos + 3]);
        if (!before && !after) return true;
    }
    return false;
}

int soc_temp(std::string_view n) {
    return (has_soc_word(n) || has_any(n, {"system agent", "sa temperature"})) ? 100 : -1;
}

int gpu_temp(std::string_view n) {
    if (has_any(n, {"hot", "memory"})) return 20;
    if (is_any(n, {"gpu core", "core", "temperature"})) return 100;
    if (has(n, "gpu")) return 60;
    return 40;
}

int cpu_load(std::string_view n) {
    if (is_any(n, {"cpu total", "total"})) return 100;
    if (has(n, "total")) return 80;
    return -1;
}

int gpu_load(std::string_view n) {
    if (has_any(n, {"copy", "video encode", "video decode", "nvenc", "nvdec", "compute", "vr ", "bus", "pcie",
                    "memory controller", "video engine"}))
        return -1;
    if (has(n, "d3d")) return 40;
    if (is_any(n, {"gpu core", "core", "gpu"}) || ends_with(n, " core")) return 100;
    if (has(n, "3d")) return 80;
    if (has(n, "gpu") || n == "load") return 70;
    return 30;
}

int memory_load(std::string_view n) { return (has(n, "memory") || n == "load") ? 100 : 50; }

int vram_used(std::string_view n) {
    if (has(n, "memory used") || is_any(n, {"gpu memory used", "dedicated memory used"})) return 100;
    if (has(n, "used") && has(n, "memory")) return 80;
    return -1;
}

int vram_total(std::string_view n) {
    if (has(n, "memory total") || (has(n, "dedicated memory") && !has(n, "used"))) return 100;
    if (has(n, "total") && has(n, "memory")) return 80;
    return -1;
}

int cpu_clock(std::string_view n) {
    if (has(n, "bus")) return -1;
    if (has_any(n, {"core #", "cpu core"})) return 60;
    if (is_any(n, {"cpu", "core"}) || has(n, "clock")) return 80;
    return 40;
}

int gpu_clock(std::string_view n) {
    if (has(n, "memory")) return 20;
    if (has_any(n, {"core", "graphics"})) return 100;
    return 50;
}

int cpu_power(std::string_view n) {
    if (has(n, "package")) return 100;
    if (has(n, "cpu")) return 70;
    return -1;
}

int gpu_power(std::string_view n) {
    if (has(n, "gpu") || has(n, "board power") || n == "power") return (has(n, "gpu") || has(n, "board")) ? 80 : 40;
    return -1;
}

// The library's Data sensors are in GB (its RAM "Memory Used" says so only
// through the type); SmallData is MB unless the name says GB.
double to_mb(std::string_view name, SensorType type, double value) {
    if (type == SensorType::Data) return value * 1024.0;
    return has(common::lower(name), "gb") ? value * 1024.0 : value;
}

// A name without a unit is the library's own Throughput unit, bytes per
// second (its storage "Read Rate" and "Write Rate" say nothing else).
double to_mb_s(std::string_view name, double value) {
    std::string n = common::lower(name);
    if (has(n, "byte") && has(n, "/s")) return value / 1048576.0;
    if (has(n, "kb")) return value / 1024.0;
    if (has(n, "mb")) return value;
    return value / 1048576.0;
}

}  // namespace sensor_tree_rules

SensorTreeMetrics collect_sensor_tree_metrics(const SensorTree& tree) {
    Walk walk;
    for (const auto& hw : tree) walk.hardware(hw);
    const auto& b = walk.best;
    using B = BestTable;
    SensorTreeMetrics m;

    m.cpu_temp_c = b.get(B::cpu_temp);
    if (!m.cpu_temp_c) {
        auto mobo = b.get(B::cpu_temp_mobo);
        if (mobo && *mobo >= 35.0) {
            m.cpu_temp_c = mobo;
            m.cpu_temp_from_mobo = true;
        }
    }
    if (!m.cpu_temp_c) {
        auto soc = b.get(B::cpu_soc);
        if (soc && *soc >= 35.0) m.cpu_temp_c = soc;
    }

    m.gpu_temp_c = b.get(B::gpu_temp);
    m.gpu_load_pct = b.get(B::gpu_load);
    m.igpu_temp_c = b.get(B::igpu_temp);
    m.igpu_load_pct = b.get(B::igpu_load);
    // The GPU fields are one card's. A discrete card present without a single
    // reading here (NVIDIA's own driver, a card asleep) keeps them: they come
    // from the NVIDIA source or stay absent, never from the integrated GPU.
    const bool igpu_stands_in = walk.discrete_items == 0 || walk.discrete_values > 0;
    if (!m.gpu_temp_c && m.igpu_temp_c && igpu_stands_in) {
        m.gpu_temp_c = m.igpu_temp_c;
        m.gpu_load_pct = m.igpu_load_pct;
    }

    m.cpu_load_pct = b.get(B::cpu_load);
    m.ram_usage_pct = b.get(B::ram_load);
    m.ram_used_mb = b.get(B::ram_used);
    m.ram_total_mb = b.get(B::ram_total);
    if (!m.ram_total_mb) {
        auto available = b.get(B::ram_available);
        if (available && m.ram_used_mb) m.ram_total_mb = *m.ram_used_mb + *available;
    }
    m.vram_used_mb = b.get(B::vram_used);
    m.vram_total_mb = b.get(B::vram_total);
    m.cpu_clock_mhz = b.get(B::cpu_clock);
    m.gpu_core_clock_mhz = b.get(B::gpu_clock);
    m.cpu_power_w = b.get(B::cpu_power);
    m.gpu_power_w = b.get(B::gpu_power);
    // Memory, clock and power of the integrated GPU only on a machine without
    // a discrete card: next to one they would mix two cards in one group.
    if (walk.discrete_items == 0) {
        if (!m.vram_used_mb) m.vram_used_mb = b.get(B::igpu_vram_used);
        if (!m.vram_total_mb) m.vram_total_mb = b.get(B::igpu_vram_total);
        if (!m.gpu_core_clock_mhz) m.gpu_core_clock_mhz = b.get(B::igpu_clock);
        if (!m.gpu_power_w) m.gpu_power_w = b.get(B::igpu_power);
    }
    m.cpu_soc_temp_c = b.get(B::cpu_soc);

    m.disk_read_mb_s = largest(walk.reads);
    m.disk_write_mb_s = largest(walk.writes);
    m.cpu_temp_blocked = !m.cpu_temp_c && walk.null_cpu_temps > 0;
    return m;
}

std::optional<double> parse_lhm_value(std::string_view text) {
    std::string t = common::trim(text);
    std::size_t end = 0;
    while (end < t.size() && (std::isdigit(static_cast<unsigned char>(t[end])) || t[end] == '-' || t[end] == '+' ||
                              t[end] == ',' || t[end] == '.' || t[end] == 'e' || t[end] == 'E'))
        ++end;
    std::string number = t.substr(0, end);
    std::replace(number.begin(), number.end(), ',', '.');
    if (number.empty()) return std::nullopt;
    const char* first = number.data();
    if (*first == '+') ++first;
    double v = 0;
    auto [ptr, ec] = std::from_chars(first, number.data() + number.size(), v);
    if (ec != std::errc() || ptr != number.data() + number.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

SensorTreeReader::SensorTreeReader(bool kernel) : SensorTreeReader(kernel, platform::make_default_sensor_provider()) {}

SensorTreeReader::SensorTreeReader(bool kernel, std::unique_ptr<SensorTreeProvider> provider,
                                   const common::Clock& clock)
    : _provider(std::move(provider)), _clock(clock), _kernel(kernel) {}

SensorTreeReader::~SensorTreeReader() { close(); }

std::optional<SensorTreeMetrics> SensorTreeReader::read() {
    std::lock_guard guard(_lock);
    if (!_provider) return std::nullopt;
    if (!_ready && !_initialise()) return std::nullopt;
    try {
        const SensorTree* tree = _provider->update();
        if (!tree) return std::nullopt;  // this poll only; the source stays open
        SensorTreeMetrics m = collect_sensor_tree_metrics(*tree);
        // Without a kernel driver in the way a missing value is a sensor that
        // failed to read, not a blocked one.
        if (!_provider->needs_kernel_driver()) m.cpu_temp_blocked = false;
        if (_listing.load())
            m.inputs =
                std::make_shared<const std::vector<SensorReading>>(tree_readings(*tree, _provider->source_name()));
        return m;
    } catch (...) {
        common::log_caught("sensor_tree_reader read");
        return std::nullopt;
    }
}

bool SensorTreeReader::kernel_enabled() const {
    std::lock_guard guard(_lock);
    return _kernel || !(_provider && _provider->needs_kernel_driver());
}

bool SensorTreeReader::kernel_driver_used() const {
    std::lock_guard guard(_lock);
    return _provider && _provider->needs_kernel_driver();
}

bool SensorTreeReader::ready() const {
    std::lock_guard guard(_lock);
    return _ready;
}

std::string SensorTreeReader::last_error() const {
    std::lock_guard guard(_lock);
    return _error;
}

void SensorTreeReader::configure(bool kernel) {
    std::lock_guard guard(_lock);
    if (kernel == _kernel && _ready) return;
    _close();
    _kernel = kernel;
}

void SensorTreeReader::close() {
    std::lock_guard guard(_lock);
    _close();
}

bool SensorTreeReader::_initialise() {
    double now = _clock.monotonic();
    if (_next_attempt && now < *_next_attempt) return false;
    std::optional<std::string> error;
    try {
        error = _provider->open(_kernel);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        common::log_caught("sensor_tree_reader _initialise");
        error = "unknown error";
    }
    if (error) {
        _error = *error;
        _next_attempt = now + RETRY_PAUSE_S;
        try {
            _provider->close();
        } catch (...) {
            common::log_caught("sensor_tree_reader _initialise");
        }
        _ready = false;
        return false;
    }
    _ready = true;
    _error.clear();
    _next_attempt.reset();
    return true;
}

void SensorTreeReader::_close() {
    if (_provider) {
        try {
            _provider->close();
        } catch (...) {
            common::log_caught("sensor_tree_reader _close");
        }
    }
    _ready = false;
    _error.clear();
    _next_attempt.reset();
}

}  // namespace velmora::telemetry
