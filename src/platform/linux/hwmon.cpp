// Linux sensor tree: hwmon chips, amdgpu device files and /proc, mapped to
// the names the sensor reader scores (see platform/hwmon.hpp for the map).
#include "platform/sensor_provider.hpp"
#include "platform/linux/hwmon.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// One file kept open and re-read from offset 0 (sysfs and procfs regenerate
// the content on every read at offset 0).
class KeptFile {
public:
    KeptFile() = default;
    explicit KeptFile(const fs::path& path) : _fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    KeptFile(KeptFile&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    KeptFile& operator=(KeptFile&& other) noexcept {
        if (this != &other) {
            reset();
            _fd = std::exchange(other._fd, -1);
        }
        return *this;
    }
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;
    ~KeptFile() { reset(); }

    bool valid() const { return _fd >= 0; }

    // Reads up to buf.size() bytes; the view is empty on any error.
    std::string_view read(char* buf, std::size_t size) const {
        if (_fd < 0) return {};
        ssize_t n;
        do {
            n = ::pread(_fd, buf, size, 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return {};
        return {buf, static_cast<std::size_t>(n)};
    }

    // Reads the whole file into `out` (grown as needed, kept for reuse).
    bool read_all(std::string& out) const {
        if (_fd < 0) return false;
        if (out.size() < 4096) out.resize(4096);
        std::size_t total = 0;
        for (;;) {
            if (total == out.size()) out.resize(out.size() * 2);
            ssize_t n = ::pread(_fd, out.data() + total, out.size() - total, static_cast<off_t>(total));
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (n == 0) break;
            bool short_read = static_cast<std::size_t>(n) < out.size() - total;
            total += static_cast<std::size_t>(n);
            if (short_read) break;  // procfs fills the buffer up to the end of the file
        }
        _length = total;
        return total > 0;
    }
    std::size_t last_length() const { return _length; }

private:
    void reset() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }
    int _fd = -1;
    mutable std::size_t _length = 0;
};

std::string_view trim_view(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\0'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// A whole number or decimal as the kernel prints it; absent for anything else.
std::optional<double> parse_number(std::string_view s) {
    s = trim_view(s);
    if (s.empty()) return std::nullopt;
    double v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string read_small(const fs::path& path) {
    KeptFile f(path);
    std::array<char, 256> buf{};
    return std::string(trim_view(f.read(buf.data(), buf.size())));
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::optional<HardwareKind> kind_of_driver(std::string_view d) {
    if (d == "coretemp" || d == "k10temp" || d == "zenpower" || d == "k8temp") return HardwareKind::Cpu;
    if (d == "amdgpu" || d == "radeon") return HardwareKind::GpuAmd;
    if (d == "nouveau" || d == "nvidia") return HardwareKind::GpuNvidia;
    if (d == "i915" || d == "xe") return HardwareKind::GpuIntel;
    if (d == "nvme" || d == "drivetemp") return HardwareKind::Storage;
    static constexpr std::string_view board_prefixes[] = {
        "nct6", "nct7", "it8", "w83", "f71", "f75", "sch56", "asus-ec-sensors", "asus_ec_sensors",
        "asus_wmi_sensors", "gigabyte_wmi", "dme1737"};
    for (auto p : board_prefixes)
        if (starts_with(d, p)) return HardwareKind::Motherboard;
    return std::nullopt;
}

bool is_gpu(HardwareKind k) {
    return k == HardwareKind::GpuAmd || k == HardwareKind::GpuNvidia || k == HardwareKind::GpuIntel;
}

// The number of a "Core N" / "Package id N" label; absent unless a small
// whole number (a garbled label keeps its own text).
std::optional<int> label_number(std::string_view s) {
    int n = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || p != s.data() + s.size() || n < 0 || n > 100000) return std::nullopt;
    return n;
}

// Linux label → the sensor name the reader's rules expect.
std::string temperature_name(HardwareKind kind, std::string_view label, int index) {
    if (kind == HardwareKind::Cpu) {
        if (label == "Tctl") return "Core (Tctl)";
        if (label == "Tdie") return "Core (Tdie)";
        if (starts_with(label, "Tccd")) return "CCD" + std::string(label.substr(4)) + " (Tdie)";
        for (std::string_view p : {std::string_view("Package id "), std::string_view("Physical id ")}) {
            if (starts_with(label, p)) {
                auto n = label_number(label.substr(p.size()));
                if (!n || *n == 0) return "CPU Package";
                return "CPU Package #" + std::to_string(*n + 1);
            }
        }
        if (starts_with(label, "Core ")) {
            if (auto n = label_number(label.substr(5))) return "CPU Core #" + std::to_string(*n + 1);
        }
        if (label.empty()) return index == 1 ? "Core (Tctl)" : "Temperature #" + std::to_string(index);
        return std::string(label);
    }
    if (is_gpu(kind)) {
        if (label == "edge" || label == "pkg") return "GPU Core";
        if (label == "junction") return "GPU Hot Spot";
        if (label == "mem" || label == "vram") return "GPU Memory";
        if (label.empty()) return index == 1 ? "GPU Core" : "GPU Temperature #" + std::to_string(index);
        return "GPU " + std::string(label);
    }
    if (label.empty()) return "Temperature #" + std::to_string(index);
    return std::string(label);
}

std::string power_name(HardwareKind kind, std::string_view label) {
    if (is_gpu(kind)) return "GPU Package";
    if (kind == HardwareKind::Cpu) {
        if (label == "SVI2_P_Core") return "CPU Cores";
        if (label == "SVI2_P_SoC") return "SoC";
        return label.empty() ? "CPU Package" : std::string(label);
    }
    return label.empty() ? "Power" : std::string(label);
}

std::string clock_name(HardwareKind kind, std::string_view label, int index) {
    if (is_gpu(kind)) {
        if (label == "sclk") return "GPU Core";
        if (label == "mclk") return "GPU Memory";
        return label.empty() ? "GPU Clock #" + std::to_string(index) : "GPU " + std::string(label);
    }
    return label.empty() ? "Clock #" + std::to_string(index) : std::string(label);
}

// A sensor value read from one kept file and multiplied into the tree's unit.
struct Binding {
    std::size_t hardware;
    std::size_t sensor;
    KeptFile file;
    double scale;
    int gate;  // index into _gates, or -1
};

struct Gate {
    KeptFile runtime_status;
    bool suspended = false;
};

struct Channel {
    int index;
    std::string file;
};

// tempN_input, powerN_average | powerN_input, freqN_input found in one chip folder.
void list_channels(const fs::path& dir, std::vector<Channel>& temps, std::vector<Channel>& powers,
                   std::vector<Channel>& freqs) {
    std::map<int, std::string> power_avg, power_in;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        auto channel = [&](std::string_view prefix, std::string_view suffix) -> std::optional<int> {
            if (!starts_with(name, prefix) || name.size() <= prefix.size() + suffix.size()) return std::nullopt;
            if (std::string_view(name).substr(name.size() - suffix.size()) != suffix) return std::nullopt;
            auto digits = std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
            int n = 0;
            auto [p, e] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            if (e != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
            return n;
        };
        if (auto n = channel("temp", "_input")) temps.push_back({*n, name});
        else if (auto n2 = channel("power", "_average")) power_avg[*n2] = name;
        else if (auto n3 = channel("power", "_input")) power_in[*n3] = name;
        else if (auto n4 = channel("freq", "_input")) freqs.push_back({*n4, name});
    }
    for (auto& [n, f] : power_in)
        if (!power_avg.count(n)) power_avg[n] = f;
    for (auto& [n, f] : power_avg) powers.push_back({n, f});
    auto by_index = [](const Channel& a, const Channel& b) { return a.index < b.index; };
    std::sort(temps.begin(), temps.end(), by_index);
    std::sort(freqs.begin(), freqs.end(), by_index);
}

class HwmonProvider final : public SensorTreeProvider {
public:
    explicit HwmonProvider(HwmonRoots roots) : _roots(std::move(roots)) {}

    std::optional<std::string> open(bool /*kernel: Linux needs no driver of ours*/) override {
        close();
        try {
            scan();
        } catch (const std::exception& e) {
            close();
            return std::string("sensor scan failed: ") + e.what();
        }
        _open = true;
        return std::nullopt;
    }

    const SensorTree* update() override {
        if (!_open) return nullptr;
        std::array<char, 64> buf{};
        for (auto& gate : _gates) {
            auto status = trim_view(gate.runtime_status.read(buf.data(), buf.size()));
            gate.suspended = status == "suspended";
        }
        for (auto& b : _bindings) {
            auto& sensor = _tree[b.hardware].sensors[b.sensor];
            if (b.gate >= 0 && _gates[static_cast<std::size_t>(b.gate)].suspended) {
                sensor.value.reset();
                continue;
            }
            auto v = parse_number(b.file.read(buf.data(), buf.size()));
            if (v) sensor.value = *v * b.scale;
            else sensor.value.reset();
        }
        update_memory();
        update_cpu_load();
        update_cpu_clock();
        return &_tree;
    }

    void close() override {
        _open = false;
        _tree.clear();
        _bindings.clear();
        _gates.clear();
        _meminfo = KeptFile();
        _stat = KeptFile();
        _cpuinfo = KeptFile();
        _prev_busy = _prev_total = 0;
        _have_prev = false;
    }

    bool needs_kernel_driver() const override { return false; }

private:
    struct Chip {
        int number;
        fs::path dir;
        std::string driver;
        HardwareKind kind;
    };

    void scan() {
        std::vector<Chip> chips;
        std::error_code ec;
        for (fs::directory_iterator it(_roots.sys / "class" / "hwmon", ec), end; !ec && it != end; it.increment(ec)) {
            std::string fname = it->path().filename().string();
            if (!starts_with(fname, "hwmon")) continue;
            int number = 0;
            auto [p, e] = std::from_chars(fname.data() + 5, fname.data() + fname.size(), number);
            if (e != std::errc() || p != fname.data() + fname.size()) continue;
            std::string driver = read_small(it->path() / "name");
            auto kind = kind_of_driver(driver);
            if (!kind) continue;  // wifi, battery, ACPI zones…: nothing the reader scores
            chips.push_back({number, it->path(), driver, *kind});
        }
        std::sort(chips.begin(), chips.end(), [](const Chip& a, const Chip& b) { return a.number < b.number; });

        auto add_group = [&](auto pred) {
            for (const auto& c : chips)
                if (pred(c.kind)) add_chip(c);
        };
        add_group([](HardwareKind k) { return k == HardwareKind::Cpu; });
        if (_tree.empty()) _tree.push_back({HardwareKind::Cpu, "CPU", {}, {}});
        add_cpu_host_sensors();
        add_group([](HardwareKind k) { return is_gpu(k); });
        add_memory();
        add_group([](HardwareKind k) { return k == HardwareKind::Motherboard; });
        add_group([](HardwareKind k) { return k == HardwareKind::Storage; });
    }

    void bind(std::size_t hw, std::string name, SensorType type, const fs::path& file, double scale, int gate) {
        KeptFile f(file);
        if (!f.valid()) return;
        auto& sensors = _tree[hw].sensors;
        sensors.push_back({std::move(name), type, std::nullopt});
        _bindings.push_back({hw, sensors.size() - 1, std::move(f), scale, gate});
    }

    void add_chip(const Chip& chip) {
        std::vector<Channel> temps, powers, freqs;
        list_channels(chip.dir, temps, powers, freqs);
        std::size_t hw = _tree.size();
        _tree.push_back({chip.kind, chip.driver, {}, {}});

        int gate = -1;
        fs::path device = chip.dir / "device";
        if (is_gpu(chip.kind)) {
            KeptFile status(device / "power" / "runtime_status");
            if (status.valid()) {
                _gates.push_back({std::move(status), false});
                gate = static_cast<int>(_gates.size()) - 1;
            }
        }
        auto label_of = [&](std::string_view prefix, int n) {
            return read_small(chip.dir / (std::string(prefix) + std::to_string(n) + "_label"));
        };

        // A Tdie next to a Tctl is the true die temperature (Tctl carries an
        // offset on some parts); the first of equal scores wins, so Tdie first.
        if (chip.kind == HardwareKind::Cpu) {
            std::stable_partition(temps.begin(), temps.end(),
                                  [&](const Channel& c) { return label_of("temp", c.index) == "Tdie"; });
        }
        for (const auto& c : temps)
            bind(hw, temperature_name(chip.kind, label_of("temp", c.index), c.index), SensorType::Temperature,
                 chip.dir / c.file, 0.001, gate);  // m°C → °C
        for (const auto& c : powers)
            bind(hw, power_name(chip.kind, label_of("power", c.index)), SensorType::Power, chip.dir / c.file, 1e-6,
                 gate);  // µW → W
        for (const auto& c : freqs)
            bind(hw, clock_name(chip.kind, label_of("freq", c.index), c.index), SensorType::Clock, chip.dir / c.file,
                 1e-6, gate);  // Hz → MHz
        if (is_gpu(chip.kind)) {
            bind(hw, "GPU Core", SensorType::Load, device / "gpu_busy_percent", 1.0, gate);  // %
            bind(hw, "GPU Memory Used", SensorType::SmallData, device / "mem_info_vram_used", 1.0 / 1048576.0,
                 gate);  // bytes → MB
            bind(hw, "GPU Memory Total", SensorType::SmallData, device / "mem_info_vram_total", 1.0 / 1048576.0,
                 gate);  // bytes → MB
        }
        if (_tree[hw].sensors.empty()) _tree.pop_back();
    }

    void add_cpu_host_sensors() {
        _cpu_hw = 0;
        auto& sensors = _tree[_cpu_hw].sensors;
        _stat = KeptFile(_roots.proc / "stat");
        if (_stat.valid()) {
            sensors.push_back({"CPU Total", SensorType::Load, std::nullopt});
            _cpu_load_sensor = sensors.size() - 1;
        } else {
            _cpu_load_sensor.reset();
        }
        _cpuinfo = KeptFile(_roots.proc / "cpuinfo");
        if (_cpuinfo.valid()) {
            sensors.push_back({"CPU Clock", SensorType::Clock, std::nullopt});
            _cpu_clock_sensor = sensors.size() - 1;
        } else {
            _cpu_clock_sensor.reset();
        }
    }

    void add_memory() {
        _meminfo = KeptFile(_roots.proc / "meminfo");
        if (!_meminfo.valid()) {
            _memory_hw.reset();
            return;
        }
        _memory_hw = _tree.size();
        _tree.push_back({HardwareKind::Memory,
                         "Total Memory",
                         {{"Memory", SensorType::Load, std::nullopt},
                          {"Memory Used", SensorType::SmallData, std::nullopt},
                          {"Memory Available", SensorType::SmallData, std::nullopt}},
                         {}});
    }

    void update_memory() {
        if (!_memory_hw) return;
        auto& s = _tree[*_memory_hw].sensors;
        for (auto& x : s) x.value.reset();
        if (!_meminfo.read_all(_text)) return;
        std::string_view text(_text.data(), _meminfo.last_length());
        std::optional<double> total, available, free_kb, buffers, cached;
        while (!text.empty()) {
            auto nl = text.find('\n');
            auto line = text.substr(0, nl);
            text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
            auto colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            auto key = line.substr(0, colon);
            std::optional<double>* slot = key == "MemTotal"       ? &total
                                          : key == "MemAvailable" ? &available
                                          : key == "MemFree"      ? &free_kb
                                          : key == "Buffers"      ? &buffers
                                          : key == "Cached"       ? &cached
                                                                  : nullptr;
            if (!slot) continue;  // only five of some fifty lines are needed
            auto rest = trim_view(line.substr(colon + 1));
            if (rest.size() > 3 && rest.substr(rest.size() - 3) == " kB") rest.remove_suffix(3);
            *slot = parse_number(rest);  // kB
        }
        if (!available && free_kb && buffers && cached) available = *free_kb + *buffers + *cached;  // kernels before 3.14
        if (!total || *total <= 0 || !available || *available < 0 || *available > *total) return;
        double used_kb = *total - *available;
        s[0].value = used_kb / *total * 100.0;  // %
        s[1].value = used_kb / 1024.0;          // kB → MB
        s[2].value = *available / 1024.0;       // kB → MB
    }

    void update_cpu_load() {
        if (!_cpu_load_sensor) return;
        auto& sensor = _tree[_cpu_hw].sensors[*_cpu_load_sensor];
        sensor.value.reset();
        std::array<char, 512> buf{};
        auto text = _stat.read(buf.data(), buf.size());
        if (!starts_with(text, "cpu ")) return;
        text.remove_prefix(4);
        std::array<std::uint64_t, 8> f{};  // user nice system idle iowait irq softirq steal (ticks)
        std::size_t n = 0;
        while (n < f.size()) {
            while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
            auto [p, e] = std::from_chars(text.data(), text.data() + text.size(), f[n]);
            if (e != std::errc()) break;
            text.remove_prefix(static_cast<std::size_t>(p - text.data()));
            ++n;
        }
        if (n < 4) return;
        std::uint64_t idle = f[3] + f[4];
        std::uint64_t total = 0;
        for (auto v : f) total += v;
        std::uint64_t busy = total - idle;
        if (_have_prev && total > _prev_total && busy >= _prev_busy) {
            double d_total = static_cast<double>(total - _prev_total);
            double d_busy = static_cast<double>(busy - _prev_busy);
            sensor.value = std::clamp(d_busy / d_total * 100.0, 0.0, 100.0);  // %
        }
        _prev_total = total;
        _prev_busy = busy;
        _have_prev = true;
    }

    void update_cpu_clock() {
        if (!_cpu_clock_sensor) return;
        auto& sensor = _tree[_cpu_hw].sensors[*_cpu_clock_sensor];
        sensor.value.reset();
        if (!_cpuinfo.read_all(_text)) return;
        std::string_view text(_text.data(), _cpuinfo.last_length());
        std::optional<double> best;
        constexpr std::string_view key = "cpu MHz";
        for (std::size_t pos = text.find(key); pos != std::string_view::npos; pos = text.find(key, pos + key.size())) {
            if (pos != 0 && text[pos - 1] != '\n') continue;
            auto colon = text.find(':', pos);
            if (colon == std::string_view::npos) break;
            auto end = text.find('\n', colon);
            auto v = parse_number(text.substr(colon + 1, end == std::string_view::npos ? end : end - colon - 1));
            if (v && *v > 0 && (!best || *v > *best)) best = v;
        }
        sensor.value = best;  // MHz
    }

    HwmonRoots _roots;
    bool _open = false;
    SensorTree _tree;
    std::vector<Binding> _bindings;
    std::vector<Gate> _gates;
    std::size_t _cpu_hw = 0;
    std::optional<std::size_t> _cpu_load_sensor, _cpu_clock_sensor, _memory_hw;
    KeptFile _meminfo, _stat, _cpuinfo;
    std::string _text;  // reused buffer for the larger /proc files
    std::uint64_t _prev_busy = 0, _prev_total = 0;
    bool _have_prev = false;
};

}  // namespace

std::unique_ptr<SensorTreeProvider> make_hwmon_provider(const HwmonRoots& roots) {
    return std::make_unique<HwmonProvider>(roots);
}

std::unique_ptr<SensorTreeProvider> make_default_sensor_provider() { return make_hwmon_provider(); }

}  // namespace velmora::platform
