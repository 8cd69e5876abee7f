#pragma once
// The thermal-zone monitor's scoring rules, apart for their tests.
#include <optional>
#include <string_view>
#include <vector>

#include "telemetry/acpi_temp.hpp"

namespace velmora::telemetry::detail {

// How likely a zone name is the CPU: 100 CPU-like, 55 embedded controller,
// 50 TZ00/TZ01/THRM, 35 other TZ, 10 unknown, −1 for a named non-CPU part.
int _score_zone(std::string_view name);
// The temperature of the zone most likely to be the CPU (°C), or absent.
std::optional<double> _pick_zone_temp(const std::vector<ZoneRow>& rows);

// A reading above the ambient limit clears the history (and the rejection
// count) and is not stuck; a low one joins the last 8, and five or more
// within 0.6 °C of each other look like an ambient sensor.
bool _looks_stuck_ambient(AmbientHistory& history, double t);

}  // namespace velmora::telemetry::detail
