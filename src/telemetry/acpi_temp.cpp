#include "telemetry/acpi_temp.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "telemetry/source_worker.hpp"
#include "platform/atomic_file.hpp"
#include "common/text.hpp"
#include "platform/child_process.hpp"
#include "platform/os.hpp"
#include "platform/os_choices.hpp"
#include "common/log.hpp"
#include "telemetry/acpi_temp_detail.hpp"

namespace velmora::telemetry {
namespace {

bool contains_any(const std::string& s, std::initializer_list<const char*> parts) {
    for (const char* p : parts)
        if (s.find(p) != std::string::npos) return true;
    return false;
}

struct Candidate {
    int score;
    double temp;
};

// The highest score, then the highest temperature.
const Candidate* best_of(const std::vector<Candidate>& list) {
    const Candidate* best = nullptr;
    for (const auto& c : list)
        if (!best || c.score > best->score || (c.score == best->score && c.temp > best->temp)) best = &c;
    return best;
}

std::string name_text(const nlohmann::json& item) {
    auto it = item.find("name");
    if (it == item.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

std::optional<double> number_member(const nlohmann::json& item, const char* key) {
    auto it = item.find(key);
    if (it == item.end() || !it->is_number()) return std::nullopt;
    double v = it->get<double>();
    if (v != v || v - v != 0.0) return std::nullopt;
    return v;
}

// The JSON list of a query's output; a single object is a list of one.
std::optional<nlohmann::json> json_list(std::string_view output) {
    // PowerShell writes in the console code page; a stray non-UTF-8 byte in an
    // instance name must not void the whole answer.
    std::string text = common::repair_utf8(common::trim(output));
    if (text.empty()) return std::nullopt;
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    if (doc.is_object()) return nlohmann::json::array({doc});
    if (!doc.is_array()) return std::nullopt;
    return doc;
}

std::optional<long long> parse_integer(std::string_view s) {
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

std::optional<std::string> run_script(const char* script, double timeout_sec) {
    platform::ProcessOptions options;
    options.timeout_sec = timeout_sec;
    options.max_output_bytes = 1u << 20;
    auto result =
        platform::run_process({"powershell", "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", script}, options);
    if (!result.started || result.timed_out) return std::nullopt;
    return std::move(result.out);
}

}  // namespace

const char* const ACPI_PRIMARY_SCRIPT =
    "Get-CimInstance -Namespace root/wmi -ClassName MSAcpi_ThermalZoneTemperature -ErrorAction SilentlyContinue | "
    "ForEach-Object { @{ name = $_.InstanceName; c = [math]::Round(($_.CurrentTemperature - 2732) / 10.0, 1) } } | "
    "ConvertTo-Json -Compress";
const char* const ACPI_SECONDARY_SCRIPT =
    "Get-CimInstance Win32_PerfFormattedData_Counters_ThermalZoneInformation -ErrorAction SilentlyContinue | "
    "ForEach-Object { @{ name = $_.Name; t = $_.HighPrecisionTemperature } } | ConvertTo-Json -Compress";

int detail::_score_zone(std::string_view name) {
    std::string n = common::upper(name);
    bool cpu_like = contains_any(n, {"CPU", "PROC", "PKG", "PACKAGE", "CORE", "TCTL", "TDIE"});
    if (!cpu_like &&
        contains_any(n, {"AMBIENT", "DIMM",   "SODIMM", "PCH",   "CHIPSET", "VRAM", "GPU",    "GFX",  "GFXZ",
                         "NVME",    "SSD",    "HDD",    "BAT",   "BATT",    "WIFI", "WLAN",   "EXTZ", "EXTERNAL",
                         "VRM",     "MOSFET", "FAN",    "BOARD", "MOTHER",  "SYS ", "SYSTEM", "AUX"}))
        return -1;
    if (cpu_like) return 100;
    if (contains_any(n, {"ECTZ", "EC0", "\\EC", ".EC", "_EC"})) return 55;
    if (contains_any(n, {"TZ00", "TZ01", "THRM"})) return 50;
    if (n.find("TZ") != std::string::npos) return 35;
    return 10;
}

std::optional<double> detail::_pick_zone_temp(const std::vector<ZoneRow>& rows) {
    std::vector<Candidate> candidates;
    for (const auto& [name, temp] : rows) {
        int score = detail::_score_zone(name);
        if (temp > 0.0 && temp < 125.0 && score > 0) candidates.push_back({score, temp});
    }
    const Candidate* best = best_of(candidates);
    if (!best) return std::nullopt;
    Candidate chosen = *best;
    if (chosen.temp <= AMBIENT_MAX_C) {
        std::vector<Candidate> warmer;
        for (const auto& c : candidates)
            if (c.temp >= chosen.temp + 8.0 && c.score >= 30) warmer.push_back(c);
        if (const Candidate* w = best_of(warmer)) chosen = *w;
    }
    if (chosen.temp <= AMBIENT_MAX_C && chosen.score < CPU_NAME_SCORE) {
        std::vector<Candidate> warm;
        for (const auto& c : candidates)
            if (c.temp >= 40.0) warm.push_back(c);
        const Candidate* w = best_of(warm);
        if (!w) return std::nullopt;
        chosen = *w;
    }
    return chosen.temp;
}

std::optional<std::vector<ZoneRow>> parse_acpi_zone_json(std::string_view output) {
    auto list = json_list(output);
    if (!list || list->empty()) return std::nullopt;
    std::vector<ZoneRow> rows;
    for (const auto& item : *list) {
        if (!item.is_object()) continue;
        auto c = number_member(item, "c");
        if (!c) continue;
        rows.emplace_back(name_text(item), *c);
    }
    return rows;
}

std::optional<std::vector<ZoneRow>> parse_perf_zone_json(std::string_view output) {
    auto list = json_list(output);
    if (!list) return std::nullopt;
    std::vector<ZoneRow> rows;
    for (const auto& item : *list) {
        if (!item.is_object()) continue;
        auto t = number_member(item, "t");
        if (!t) continue;
        double c = *t / 10.0 - 273.15;  // tenths of a kelvin
        if (c > 0.0 && c < 125.0) rows.emplace_back(name_text(item), c);
    }
    return rows;
}

std::vector<ZoneRow> read_sysfs_thermal_zones(const std::filesystem::path& sys_root) {
    std::vector<ZoneRow> rows;
    std::error_code ec;
    std::filesystem::path dir = sys_root / "class" / "thermal";
    std::vector<std::filesystem::path> zones;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (common::starts_with(name, "thermal_zone")) zones.push_back(it->path());
        if (zones.size() >= 256) break;  // no machine has more; a runaway tree stays cheap
    }
    std::sort(zones.begin(), zones.end());
    for (const auto& zone : zones) {
        auto type = platform::read_small_file(zone / "type", 4096);
        auto temp = platform::read_small_file(zone / "temp", 64);
        if (!type || !temp) continue;  // a zone that vanished, or one without a sensor
        auto milli = parse_integer(common::trim(*temp));
        if (!milli) continue;
        rows.emplace_back(common::trim(*type), static_cast<double>(*milli) / 1000.0);  // m°C
    }
    return rows;
}

std::optional<double> read_acpi_cpu_temp_c([[maybe_unused]] const std::filesystem::path& sys_root) {
    try {
        if (!platform::os_choices().powershell_cim) return detail::_pick_zone_temp(read_sysfs_thermal_zones(sys_root));
        if (auto out = run_script(ACPI_PRIMARY_SCRIPT, 2.5)) {
            if (auto rows = parse_acpi_zone_json(*out)) {
                if (auto t = detail::_pick_zone_temp(*rows)) return t;
            }
        }
        if (auto out = run_script(ACPI_SECONDARY_SCRIPT, 3.0)) {
            if (auto rows = parse_perf_zone_json(*out)) return detail::_pick_zone_temp(*rows);
        }
        return std::nullopt;
    } catch (...) {
        common::log_caught("acpi_temp read_acpi_cpu_temp_c");
        return std::nullopt;
    }
}

bool detail::_looks_stuck_ambient(AmbientHistory& h, double t) {
    if (t > AMBIENT_MAX_C) {
        h.low_readings.clear();
        h.rejections = 0;
        return false;
    }
    h.low_readings.push_back(t);
    while (h.low_readings.size() > 8) h.low_readings.pop_front();
    if (h.low_readings.size() < 5) return false;
    auto [lo, hi] = std::minmax_element(h.low_readings.begin(), h.low_readings.end());
    return *hi - *lo <= 0.6;
}

struct AcpiTempMonitor::State {
    double pause = 2.0;  // s
    Reading reading;
    const common::Clock* clock = nullptr;
    mutable std::mutex lock;
    std::optional<double> published;  // °C, guarded by lock
    // Owned by the "acpi-temp" thread:
    double wait_until = 0.0;  // monotonic s
    AmbientHistory ambient;

    void poll_once() {
        double now = clock->monotonic();
        if (now < wait_until) return;
        std::optional<double> t;
        try {
            t = reading();
        } catch (...) {
            common::log_caught("acpi_temp _looks_stuck_ambient");
            t.reset();
        }
        if (!t) {
            wait_until = now + 15.0;
            std::lock_guard<std::mutex> g(lock);
            if (ambient.rejections >= 2) published.reset();
        } else if (detail::_looks_stuck_ambient(ambient, *t)) {
            ++ambient.rejections;
            wait_until = now + 4.0;
            std::lock_guard<std::mutex> g(lock);
            published.reset();
        } else {
            ambient.rejections = 0;
            std::lock_guard<std::mutex> g(lock);
            published = t;
        }
    }
};

AcpiTempMonitor::AcpiTempMonitor(double interval_sec, Reading reading, const common::Clock& clock)
    : _state(std::make_shared<State>()) {
    _state->pause = std::max(1.0, interval_sec);
    _state->reading = reading ? std::move(reading) : Reading([] { return read_acpi_cpu_temp_c(); });
    _state->clock = &clock;
}

AcpiTempMonitor::~AcpiTempMonitor() { stop(); }

void AcpiTempMonitor::start() {
    // The step owns the state, so a stop that gives up waiting leaves nothing dangling.
    _worker.start("acpi-temp", [state = _state] {
        state->poll_once();
        return state->pause;
    });
}

void AcpiTempMonitor::stop() { _worker.stop(1.5); }

std::optional<double> AcpiTempMonitor::read() const {
    std::lock_guard<std::mutex> g(_state->lock);
    return _state->published;
}

void AcpiTempMonitor::poll_once() { _state->poll_once(); }

}  // namespace velmora::telemetry
