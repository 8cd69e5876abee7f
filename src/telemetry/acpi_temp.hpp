#pragma once
// CPU-near temperature from the firmware's ACPI thermal zones, for machines
// whose sensor library cannot read the CPU package. Windows asks two CIM
// classes through PowerShell child processes; Linux reads
// /sys/class/thermal. The zone choice and the stuck-ambient filter are pure.
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "telemetry/source_worker.hpp"
#include "common/clock.hpp"

namespace velmora::telemetry {

inline constexpr double AMBIENT_MAX_C = 33.0;  // °C: at or below this a reading may be ambient
inline constexpr int CPU_NAME_SCORE = 90;      // zones scoring below this are not trusted when low

// (instance name, °C)
using ZoneRow = std::pair<std::string, double>;

// Rows from the output of the MSAcpi_ThermalZoneTemperature query ("name",
// "c" in °C). Absent when the output is empty, not JSON or not a non-empty
// list (a single object counts as a list of one).
std::optional<std::vector<ZoneRow>> parse_acpi_zone_json(std::string_view output);
// Rows from the ThermalZoneInformation query ("name", "t" in tenths of a
// kelvin, converted to °C; only 0 < °C < 125 kept). Absent when empty or not JSON.
std::optional<std::vector<ZoneRow>> parse_perf_zone_json(std::string_view output);
// Rows from <sys_root>/class/thermal/thermal_zone*/type and temp
// (millidegrees °C); zones whose files are missing or hold garbage are left out.
std::vector<ZoneRow> read_sysfs_thermal_zones(const std::filesystem::path& sys_root = "/sys");

// The PowerShell scripts of the two queries, exactly as run.
extern const char* const ACPI_PRIMARY_SCRIPT;
extern const char* const ACPI_SECONDARY_SCRIPT;

// One synchronous reading (°C): on Windows the primary query, else the
// secondary; on Linux the sysfs zones under `sys_root`. Never throws.
std::optional<double> read_acpi_cpu_temp_c(const std::filesystem::path& sys_root = "/sys");

// The last 8 low readings and the count of stuck-ambient rejections, kept by
// the "acpi-temp" thread alone.
struct AmbientHistory {
    std::deque<double> low_readings;  // °C, readings at or below the ambient limit, oldest first
    int rejections = 0;
};

class AcpiTempMonitor {
public:
    // One reading, °C or absent; replaceable for tests.
    using Reading = std::function<std::optional<double>()>;

    // `interval_sec`: pause between readings (at least 1 s). `reading` empty:
    // read_acpi_cpu_temp_c(). `clock` decides the back-off waits.
    explicit AcpiTempMonitor(double interval_sec = 2.0, Reading reading = {},
                             const common::Clock& clock = common::system_clock());
    ~AcpiTempMonitor();
    AcpiTempMonitor(const AcpiTempMonitor&) = delete;
    AcpiTempMonitor& operator=(const AcpiTempMonitor&) = delete;

    // Starts the "acpi-temp" thread once.
    void start();
    // Clears the running flag and waits for the thread at most 1.5 s.
    void stop();
    // The last accepted value (°C), under the lock.
    std::optional<double> read() const;

    // One pass of the thread's loop without its pause: takes a reading when
    // the back-off has passed and publishes the outcome. Called by the
    // thread; tests call it with a manual clock.
    void poll_once();

private:
    struct State;
    std::shared_ptr<State> _state;
    SourceWorker _worker;
};

}  // namespace velmora::telemetry
