// Linux sensor tree: hwmon chips, amdgpu device files and /proc, mapped to
// the names the sensor reader scores (see platform/sensor_provider.hpp for the map).
#include "platform/sensor_provider.hpp"
#include "platform/linux/hwmon.hpp"

#include "common/log.hpp"
#include "platform/gpu_devices.hpp"
#include "platform/linux/kept_file.hpp"
#include "platform/linux/shared_proc_file.hpp"

#include <dirent.h>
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

using linux_detail::KeptFile;

std::string_view trim_view(std::string_view s) {
    while (!s.empty() &&
           (s.back() == '\n' || s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\0'))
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
    static constexpr std::string_view board_prefixes[] = {"nct6",
                                                          "nct7",
                                                          "it8",
                                                          "w83",
                                                          "f71",
                                                          "f75",
                                                          "sch56",
                                                          "asus-ec-sensors",
                                                          "asus_ec_sensors",
                                                          "asus_wmi_sensors",
                                                          "gigabyte_wmi",
                                                          "dme1737"};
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
// An energy counter (µJ) becomes power in W over the time between two polls:
// the first poll after the scan has no value.
struct Binding {
    Binding(std::size_t hw, std::size_t s, KeptFile f, double sc, int g)
        : hardware(hw), sensor(s), file(std::move(f)), scale(sc), gate(g) {}
    std::size_t hardware;
    std::size_t sensor;
    KeptFile file;
    double scale;
    int gate;  // index into _gates, or -1
    bool energy = false;
    double wrap = 0;                   // µJ at which the counter starts again (0: unknown)
    std::optional<double> last_count;  // µJ
    double last_time = 0;              // monotonic s
};

struct Gate {
    KeptFile runtime_status;
    bool suspended = false;
};

struct Channel {
    int index;
    std::string file;
};

// tempN_input, powerN_average | powerN_input, freqN_input, energyN_input found in one chip folder.
void list_channels(const fs::path& dir, std::vector<Channel>& temps, std::vector<Channel>& powers,
                   std::vector<Channel>& freqs, std::vector<Channel>& energies) {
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
        if (auto n = channel("temp", "_input"))
            temps.push_back({*n, name});
        else if (auto n2 = channel("power", "_average"))
            power_avg[*n2] = name;
        else if (auto n3 = channel("power", "_input"))
            power_in[*n3] = name;
        else if (auto n4 = channel("freq", "_input"))
            freqs.push_back({*n4, name});
        else if (auto n5 = channel("energy", "_input"))
            energies.push_back({*n5, name});
    }
    for (auto& [n, f] : power_in)
        if (!power_avg.count(n)) power_avg[n] = f;
    for (auto& [n, f] : power_avg) powers.push_back({n, f});
    auto by_index = [](const Channel& a, const Channel& b) { return a.index < b.index; };
    std::sort(temps.begin(), temps.end(), by_index);
    std::sort(freqs.begin(), freqs.end(), by_index);
    std::sort(energies.begin(), energies.end(), by_index);
}

// Energy counter label → power sensor name. The package counter comes first:
// some boards expose a card counter that never moves (it reads 0).
std::string energy_name(HardwareKind kind, std::string_view label) {
    if (is_gpu(kind)) {
        if (label == "card") return "GPU Board Power";
        return "GPU Package";
    }
    return label.empty() ? "Energy Power" : std::string(label);
}

// Names of a folder's entries, sorted: the cheap check for added or removed devices.
std::vector<std::string> entry_names(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string joined_difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> d;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(d));
    std::string out;
    for (const auto& x : d) out += (out.empty() ? "" : ", ") + x;
    return out;
}

class HwmonProvider final : public SensorTreeProvider {
public:
    explicit HwmonProvider(HwmonRoots roots)
        : _roots(std::move(roots)), _clock(_roots.clock ? *_roots.clock : common::system_clock()) {}

    std::optional<std::string> open(bool /*kernel: Linux needs no driver of ours*/) override {
        close();
        try {
            scan();
        } catch (const std::exception& e) {
            close();
            return std::string("sensor scan failed: ") + e.what();
        }
        _devices = device_signature();
        _digest = device_digest();
        _next_device_check = _clock.monotonic() + DEVICE_CHECK_S;
        _open = true;
        return std::nullopt;
    }

    const SensorTree* update() override {
        if (!_open) return nullptr;
        const double now = _clock.monotonic();
        if (now >= _next_device_check) {
            _next_device_check = now + DEVICE_CHECK_S;
            check_devices();
        }
        std::array<char, 64> buf{};
        for (auto& gate : _gates) {
            auto status = trim_view(gate.runtime_status.read(buf.data(), buf.size()));
            gate.suspended = status == "suspended";
        }
        for (auto& b : _bindings) {
            auto& sensor = _tree[b.hardware].sensors[b.sensor];
            if (b.gate >= 0 && _gates[static_cast<std::size_t>(b.gate)].suspended) {
                sensor.value.reset();
                b.last_count.reset();  // the interval restarts when the card wakes
                continue;
            }
            auto v = parse_number(b.file.read(buf.data(), buf.size()));
            if (b.energy) {
                sensor.value = power_from_energy(b, v, now);
            } else if (v) {
                sensor.value = *v * b.scale;
            } else {
                sensor.value.reset();
            }
        }
        update_memory();
        update_cpu_load();
        update_cpu_clock(now);
        return &_tree;
    }

    void close() override {
        _open = false;
        clear();
        _prev_busy = _prev_total = 0;
        _have_prev = false;
    }

    bool needs_kernel_driver() const override { return false; }
    std::string source_name() const override { return "hwmon"; }

private:
    static constexpr double DEVICE_CHECK_S = 3.0;  // s between two looks at class/hwmon and class/drm
    // s between two clock readings: /proc/cpuinfo costs ~0.24 ms per read with
    // 15 CPUs; cpufreq ~1.5 µs per policy, but a clock shown to the second is
    // no better for it.
    static constexpr double CPU_CLOCK_REFRESH_S = 5.0;

    struct Chip {
        int number;
        fs::path dir;
        std::string driver;
        HardwareKind kind;
    };

    void clear() {
        _tree.clear();
        _bindings.clear();
        _gates.clear();
        _meminfo = KeptFile();
        _stat = KeptFile();
        _cpuinfo = KeptFile();
        _cpufreq.clear();
        _cpu_clock.reset();
        _next_cpu_clock = 0;
    }

    std::optional<double> power_from_energy(Binding& b, std::optional<double> count, double now) {
        if (!count) {
            b.last_count.reset();
            return std::nullopt;
        }
        std::optional<double> watts;
        if (b.last_count && now > b.last_time) {
            double delta = *count - *b.last_count;
            if (delta < 0 && b.wrap > 0) delta += b.wrap;                // the counter wrapped
            if (delta >= 0) watts = delta * 1e-6 / (now - b.last_time);  // µJ over s → W
        }
        b.last_count = count;
        b.last_time = now;
        return watts;
    }

    std::vector<std::string> device_signature() const {
        auto names = entry_names(_roots.sys / "class" / "hwmon");
        for (auto& n : entry_names(_roots.sys / "class" / "drm")) names.push_back("drm/" + n);
        std::sort(names.begin(), names.end());
        return names;
    }

    // An order-free digest of the entry names of both folders: two readdir
    // passes and no allocation, so the periodic look stays cheap.
    std::uint64_t device_digest() const {
        std::uint64_t digest = 0;
        for (const char* sub : {"hwmon", "drm"}) {
            DIR* d = ::opendir((_roots.sys / "class" / sub).c_str());
            if (!d) continue;
            while (const dirent* e = ::readdir(d)) {
                std::uint64_t h = 1469598103934665603ull;  // FNV-1a
                for (const char* c = sub; *c; ++c) h = (h ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
                for (const char* c = e->d_name; *c; ++c) h = (h ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
                digest += h * 0x9E3779B97F4A7C15ull + 1;
            }
            ::closedir(d);
        }
        return digest;
    }

    // A driver loaded later, an external GPU, hwmon folders renumbered after a
    // reload: the tree is built again, and the change is logged once.
    void check_devices() {
        auto digest = device_digest();
        if (digest == _digest) return;
        _digest = digest;
        auto now = device_signature();
        if (now == _devices) return;
        if (_roots.log) {
            std::string added = joined_difference(now, _devices), removed = joined_difference(_devices, now);
            std::string msg = "sensor devices changed:";
            if (!added.empty()) msg += " added " + added + ";";
            if (!removed.empty()) msg += " removed " + removed + ";";
            _roots.log(msg);
        }
        _devices = std::move(now);
        try {
            clear();
            scan();
        } catch (...) {
            common::log_caught("hwmon rescan");
            clear();
        }
    }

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
            if (!kind || is_gpu(*kind)) continue;  // GPUs come from the GPU model below
            chips.push_back({number, it->path(), driver, *kind});
        }
        std::sort(chips.begin(), chips.end(), [](const Chip& a, const Chip& b) { return a.number < b.number; });

        auto add_group = [&](auto pred) {
            for (const auto& c : chips)
                if (pred(c.kind)) add_chip(c);
        };
        add_group([](HardwareKind k) { return k == HardwareKind::Cpu; });
        if (_tree.empty()) _tree.push_back({HardwareKind::Cpu, "CPU", {}, {}, {}});
        add_cpu_host_sensors();
        add_gpus();
        add_memory();
        add_group([](HardwareKind k) { return k == HardwareKind::Motherboard; });
        add_group([](HardwareKind k) { return k == HardwareKind::Storage; });
    }

    // The discrete card first, then the integrated one; other cards are not read.
    void add_gpus() {
        auto gpus = list_gpu_devices(_roots.sys);
        auto choice = choose_gpus(gpus);
        if (choice.discrete) add_gpu(gpus[*choice.discrete], GpuPlacement::Discrete);
        if (choice.integrated) add_gpu(gpus[*choice.integrated], GpuPlacement::Integrated);
    }

    void bind(std::size_t hw, std::string name, SensorType type, const fs::path& file, double scale, int gate) {
        KeptFile f(file);
        if (!f.valid()) return;
        auto& sensors = _tree[hw].sensors;
        sensors.push_back({std::move(name), type, std::nullopt});
        _bindings.emplace_back(hw, sensors.size() - 1, std::move(f), scale, gate);
    }

    // An energy counter that reads 0 at the scan is one the firmware does not keep.
    void bind_energy(std::size_t hw, std::string name, const fs::path& file, double wrap, int gate) {
        KeptFile f(file);
        if (!f.valid()) return;
        std::array<char, 64> buf{};
        auto first = parse_number(f.read(buf.data(), buf.size()));
        if (!first || *first <= 0) return;
        auto& sensors = _tree[hw].sensors;
        sensors.push_back({std::move(name), SensorType::Power, std::nullopt});
        Binding b{hw, sensors.size() - 1, std::move(f), 1.0, gate};
        b.energy = true;
        b.wrap = wrap;
        _bindings.push_back(std::move(b));
    }

    void add_hwmon_channels(std::size_t hw, HardwareKind kind, const fs::path& dir, int gate) {
        std::vector<Channel> temps, powers, freqs, energies;
        list_channels(dir, temps, powers, freqs, energies);
        auto label_of = [&](std::string_view prefix, int n) {
            return read_small(dir / (std::string(prefix) + std::to_string(n) + "_label"));
        };
        // A Tdie next to a Tctl is the true die temperature (Tctl carries an
        // offset on some parts); the first of equal scores wins, so Tdie first.
        if (kind == HardwareKind::Cpu) {
            std::stable_partition(temps.begin(), temps.end(),
                                  [&](const Channel& c) { return label_of("temp", c.index) == "Tdie"; });
        }
        for (const auto& c : temps)
            bind(hw, temperature_name(kind, label_of("temp", c.index), c.index), SensorType::Temperature, dir / c.file,
                 0.001, gate);  // m°C → °C
        for (const auto& c : powers)
            bind(hw, power_name(kind, label_of("power", c.index)), SensorType::Power, dir / c.file, 1e-6,
                 gate);  // µW → W
        std::stable_partition(energies.begin(), energies.end(),
                              [&](const Channel& c) { return label_of("energy", c.index) != "card"; });
        for (const auto& c : energies)
            bind_energy(hw, energy_name(kind, label_of("energy", c.index)), dir / c.file, 0.0, gate);  // µJ
        for (const auto& c : freqs)
            bind(hw, clock_name(kind, label_of("freq", c.index), c.index), SensorType::Clock, dir / c.file, 1e-6,
                 gate);  // Hz → MHz
    }

    void add_chip(const Chip& chip) {
        std::size_t hw = _tree.size();
        _tree.push_back({chip.kind, chip.driver, {}, {}, {}});
        add_hwmon_channels(hw, chip.kind, chip.dir, -1);
        if (_tree[hw].sensors.empty()) _tree.pop_back();
    }

    void add_gpu(const GpuDevice& gpu, GpuPlacement placement) {
        auto kind = kind_of_driver(gpu.driver).value_or(HardwareKind::Other);
        std::size_t hw = _tree.size();
        _tree.push_back({kind, gpu.driver, {}, {}, placement});

        int gate = -1;
        if (!gpu.runtime_status.empty()) {
            KeptFile status(gpu.runtime_status);
            if (status.valid()) {
                _gates.push_back({std::move(status), false});
                gate = static_cast<int>(_gates.size()) - 1;
            }
        }
        for (const auto& dir : gpu.hwmon_dirs) add_hwmon_channels(hw, kind, dir, gate);
        const fs::path& device = gpu.device_dir;
        bind(hw, "GPU Core", SensorType::Load, device / "gpu_busy_percent", 1.0, gate);  // %
        bind(hw, "GPU Memory Used", SensorType::SmallData, device / "mem_info_vram_used", 1.0 / 1048576.0,
             gate);  // bytes → MB
        bind(hw, "GPU Memory Total", SensorType::SmallData, device / "mem_info_vram_total", 1.0 / 1048576.0,
             gate);  // bytes → MB
        if (gpu.driver == "i915" && !gpu.card_dir.empty()) {
            // Actual clock (0 while the GPU idles in RC6), then the requested one.
            bind(hw, "GPU Core", SensorType::Clock, gpu.card_dir / "gt_act_freq_mhz", 1.0, gate);       // MHz
            bind(hw, "GPU Requested", SensorType::Clock, gpu.card_dir / "gt_cur_freq_mhz", 1.0, gate);  // MHz
        } else if (gpu.driver == "xe") {
            // gt0 is the render GT (gt1 on newer parts is the media GT).
            fs::path freq = device / "tile0" / "gt0" / "freq0";
            bind(hw, "GPU Core", SensorType::Clock, freq / "act_freq", 1.0, gate);       // MHz
            bind(hw, "GPU Requested", SensorType::Clock, freq / "cur_freq", 1.0, gate);  // MHz
        }
        // A discrete card without sensors of ours (NVIDIA's own driver) stays
        // in the tree: its values come from NVML or nvidia-smi, never from the
        // integrated GPU.
        if (_tree[hw].sensors.empty() && placement != GpuPlacement::Discrete) _tree.pop_back();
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
        // cpufreq's current frequency per policy (one small attribute each)
        // where the kernel has it; /proc/cpuinfo, which formats every CPU's
        // whole record to hand out its MHz lines, only where it has not
        // (virtual machines, some ARM boards).
        _cpufreq.clear();
        for (const auto& name : entry_names(_roots.sys / "devices" / "system" / "cpu" / "cpufreq")) {
            if (name.rfind("policy", 0) != 0) continue;
            KeptFile f(_roots.sys / "devices" / "system" / "cpu" / "cpufreq" / name / "scaling_cur_freq");
            if (f.valid()) _cpufreq.push_back(std::move(f));
        }
        _cpuinfo = KeptFile(_roots.proc / "cpuinfo");
        if (_cpuinfo.valid() || !_cpufreq.empty()) {
            sensors.push_back({"CPU Clock", SensorType::Clock, std::nullopt});
            _cpu_clock_sensor = sensors.size() - 1;
        } else {
            _cpu_clock_sensor.reset();
        }
        // Package energy from powercap RAPL (Intel, and AMD since Zen). The
        // counter is root-only on current kernels: unreadable means absent.
        fs::path rapl = _roots.sys / "class" / "powercap" / "intel-rapl:0";
        std::array<char, 64> buf{};
        auto wrap = parse_number(KeptFile(rapl / "max_energy_range_uj").read(buf.data(), buf.size()));
        bind_energy(_cpu_hw, "CPU Package", rapl / "energy_uj", wrap.value_or(0.0), -1);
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
                         {},
                         {}});
    }

    void update_memory() {
        if (!_memory_hw) return;
        auto& s = _tree[*_memory_hw].sensors;
        for (auto& x : s) x.value.reset();
        std::string_view text;
        if (_roots.share_proc_reads) {
            if (!linux_detail::shared_proc_meminfo().read(_text)) return;
            text = _text;
        } else {
            if (!_meminfo.read_all(_text)) return;
            text = std::string_view(_text.data(), _meminfo.last_length());
        }
        std::optional<double> total, available, free_kb, buffers, cached;
        // The five come first; the rest of the file is not looked at.
        while (!text.empty() && !(total && available && free_kb && buffers && cached)) {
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
        if (!available && free_kb && buffers && cached)
            available = *free_kb + *buffers + *cached;  // kernels before 3.14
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
        std::string_view text;
        if (_roots.share_proc_reads) {
            if (linux_detail::shared_proc_stat().read(_stat_text)) text = _stat_text;
        } else {
            text = _stat.read(buf.data(), buf.size());
        }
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

    // The highest current clock of all logical CPUs, read again at most every
    // CPU_CLOCK_REFRESH_S (the value is held in between).
    void update_cpu_clock(double now) {
        if (!_cpu_clock_sensor) return;
        auto& sensor = _tree[_cpu_hw].sensors[*_cpu_clock_sensor];
        if (now < _next_cpu_clock) {
            sensor.value = _cpu_clock;
            return;
        }
        _next_cpu_clock = now + CPU_CLOCK_REFRESH_S;
        sensor.value.reset();
        _cpu_clock = cpufreq_mhz();
        if (!_cpu_clock) _cpu_clock = cpuinfo_mhz();
        sensor.value = _cpu_clock;  // MHz
    }

    // The highest current frequency of the cpufreq policies, MHz.
    std::optional<double> cpufreq_mhz() const {
        std::optional<double> best;
        std::array<char, 32> buf{};
        for (const auto& f : _cpufreq) {
            auto khz = parse_number(f.read(buf.data(), buf.size()));
            if (khz && *khz > 0 && (!best || *khz / 1000.0 > *best)) best = *khz / 1000.0;  // kHz → MHz
        }
        return best;
    }

    // The highest "cpu MHz" of /proc/cpuinfo's records.
    std::optional<double> cpuinfo_mhz() {
        if (!_cpuinfo.read_all(_text)) return std::nullopt;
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
        return best;
    }

    HwmonRoots _roots;
    const common::Clock& _clock;
    bool _open = false;
    SensorTree _tree;
    std::vector<Binding> _bindings;
    std::vector<Gate> _gates;
    std::size_t _cpu_hw = 0;
    std::optional<std::size_t> _cpu_load_sensor, _cpu_clock_sensor, _memory_hw;
    KeptFile _meminfo, _stat, _cpuinfo;
    std::vector<KeptFile> _cpufreq;  // policy*/scaling_cur_freq, kHz
    std::string _text;               // reused buffer for the larger /proc files
    std::string _stat_text;          // reused buffer for the shared /proc/stat
    std::uint64_t _prev_busy = 0, _prev_total = 0;
    bool _have_prev = false;
    std::optional<double> _cpu_clock;   // MHz, the last clock reading
    double _next_cpu_clock = 0;         // monotonic s
    std::vector<std::string> _devices;  // entries of class/hwmon and class/drm at the last look
    std::uint64_t _digest = 0;          // device_digest() at the last look
    double _next_device_check = 0;      // monotonic s
};

}  // namespace

std::unique_ptr<SensorTreeProvider> make_hwmon_provider(const HwmonRoots& roots) {
    return std::make_unique<HwmonProvider>(roots);
}

std::unique_ptr<SensorTreeProvider> make_default_sensor_provider() {
    HwmonRoots roots;
    roots.log = [](const std::string& line) { common::log_info("{}", line); };
    roots.share_proc_reads = true;
    return make_hwmon_provider(roots);
}

}  // namespace velmora::platform
