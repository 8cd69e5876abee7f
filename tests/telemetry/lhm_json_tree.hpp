#pragma once
// Builds a sensor tree from LibreHardwareMonitor's web-server data.json, the
// way the .NET bridge would hand the library's tree over: hardware items by
// icon, sensor groups flattened, values parsed from the printed text.
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "telemetry/sensor_tree_reader.hpp"

namespace velmora::test {

inline std::optional<telemetry::HardwareKind> lhm_kind_of_icon(const std::string& icon) {
    using K = telemetry::HardwareKind;
    if (icon.find("cpu.png") != std::string::npos) return K::Cpu;
    if (icon.find("nvidia.png") != std::string::npos) return K::GpuNvidia;
    if (icon.find("ati.png") != std::string::npos || icon.find("amd.png") != std::string::npos) return K::GpuAmd;
    if (icon.find("intel.png") != std::string::npos) return K::GpuIntel;
    // A board's Super-I/O chip is reported with the board's kind.
    if (icon.find("mainboard.png") != std::string::npos || icon.find("chip.png") != std::string::npos)
        return K::Motherboard;
    if (icon.find("ram.png") != std::string::npos) return K::Memory;
    if (icon.find("hdd.png") != std::string::npos) return K::Storage;
    return std::nullopt;
}

inline telemetry::SensorType lhm_sensor_type(const std::string& t) {
    using T = telemetry::SensorType;
    if (t == "Temperature") return T::Temperature;
    if (t == "Load") return T::Load;
    if (t == "SmallData") return T::SmallData;
    if (t == "Data") return T::Data;
    if (t == "Throughput") return T::Throughput;
    if (t == "Clock") return T::Clock;
    if (t == "Power") return T::Power;
    return T::Other;
}

// Sensors of a group node (and of nested groups) go to `hw`; hardware nodes
// become items (top level or sub-hardware of `hw`).
inline void lhm_json_walk(const nlohmann::json& node, telemetry::TreeHardware* hw, telemetry::SensorTree& top) {
    for (const auto& child : node.at("Children")) {
        if (child.contains("Type")) {
            if (hw) {
                auto type = lhm_sensor_type(child.at("Type").get<std::string>());
                auto text = child.at("Value").get<std::string>();
                auto value = telemetry::parse_lhm_value(text);
                // The web server prints rates in KB/s or MB/s; the library's value is B/s.
                if (value && type == telemetry::SensorType::Throughput) {
                    if (text.find("KB/s") != std::string::npos)
                        *value *= 1024.0;
                    else if (text.find("MB/s") != std::string::npos)
                        *value *= 1048576.0;
                }
                hw->sensors.push_back({child.at("Text").get<std::string>(), type, value});
            }
            continue;
        }
        auto kind = lhm_kind_of_icon(child.value("ImageURL", ""));
        if (kind) {
            telemetry::TreeHardware item{*kind, child.at("Text").get<std::string>(), {}, {}, {}};
            lhm_json_walk(child, &item, top);
            if (hw)
                hw->sub_hardware.push_back(std::move(item));
            else
                top.push_back(std::move(item));
        } else {
            lhm_json_walk(child, hw, top);
        }
    }
}

inline telemetry::SensorTree lhm_tree_from_json(const std::filesystem::path& file) {
    std::ifstream in(file);
    auto doc = nlohmann::json::parse(in);
    telemetry::SensorTree tree;
    lhm_json_walk(doc, nullptr, tree);
    return tree;
}

}  // namespace velmora::test
