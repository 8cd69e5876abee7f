// One poll through the sensor-library bridge under Mono: Update on every item,
// the whole tree encoded by the shim, copied and decoded natively; and the
// same poll with the reader's scoring on top.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "telemetry/sensor_tree_reader.hpp"
#include "mono_host.hpp"
#include "platform/lhm_shim_provider.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

// A data.json tree of 150 sensors: CPU 40, NVIDIA GPU 40, board with two
// chips 30, memory 10, two drives 15 each.
std::string sensor(int& id, const std::string& name, const char* type, const char* value) {
    return "{\"id\":" + std::to_string(++id) + ",\"Text\":\"" + name + "\",\"Value\":\"" + value + "\",\"Type\":\"" +
           type + "\",\"ImageURL\":\"images/transparent.png\",\"Children\":[]}";
}

std::string item(int& id, const std::string& name, const char* icon, const std::string& children) {
    return "{\"id\":" + std::to_string(++id) + ",\"Text\":\"" + name + "\",\"Value\":\"\",\"ImageURL\":\"images_icon/" +
           icon + "\",\"Children\":[" + children + "]}";
}

std::string sensors(int& id, const std::string& prefix, int n) {
    static const char* types[][2] = {{"Temperature", "55,0 °C"}, {"Load", "12,5 %"},     {"Clock", "4389,6 MHz"},
                                     {"Power", "13,9 W"},        {"Voltage", "1,344 V"}, {"Fan", "1068 RPM"}};
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i) out += ",";
        const auto* t = types[i % 6];
        out += sensor(id, prefix + " #" + std::to_string(i + 1), t[0], i % 10 == 9 ? "-" : t[1]);
    }
    return out;
}

fs::path write_tree(const fs::path& dir) {
    int id = 0;
    std::string top = item(id, "CPU", "cpu.png", sensors(id, "CPU Core", 40)) + "," +
                      item(id, "GPU", "nvidia.png", sensors(id, "GPU", 40)) + "," +
                      item(id, "Board", "mainboard.png",
                           item(id, "Chip A", "chip.png", sensors(id, "Temperature", 15)) + "," +
                               item(id, "Chip B", "chip.png", sensors(id, "Temperature", 15))) +
                      "," + item(id, "Memory", "ram.png", sensors(id, "Memory", 10)) + "," +
                      item(id, "Drive 1", "hdd.png", sensors(id, "Drive", 15)) + "," +
                      item(id, "Drive 2", "hdd.png", sensors(id, "Drive", 15));
    fs::path file = dir / "tree.json";
    std::ofstream(file) << item(id, "Sensor", "", item(id, "PC", "computer.png", top));
    return file;
}

struct Bridge {
    fs::path dir = fs::temp_directory_path() / ("velmora-bench-lhm-" + std::to_string(::getpid()));
    Bridge() {
        fs::create_directories(dir);
        fs::copy_file(VELMORA_LHM_STANDIN_PATH, dir / platform::LHM_LIBRARY_FILE, fs::copy_options::overwrite_existing);
        setenv("VELMORA_STANDIN_TREE", write_tree(dir).c_str(), 1);
    }
    ~Bridge() { fs::remove_all(dir); }
    std::unique_ptr<platform::SensorTreeProvider> provider() const {
        return platform::make_lhm_shim_provider(test::mono_host(), VELMORA_LHM_SHIM_PATH, dir);
    }
};

std::size_t count(const platform::SensorTree& tree) {
    std::size_t n = 0;
    for (const auto& hw : tree) {
        n += hw.sensors.size();
        n += count(hw.sub_hardware);
    }
    return n;
}

void BM_LhmBridgePoll(benchmark::State& state) {
    Bridge bridge;
    auto provider = bridge.provider();
    if (auto error = provider->open(true)) {
        state.SkipWithError(error->c_str());
        return;
    }
    std::size_t n = 0;
    for (auto _ : state) {
        const auto* tree = provider->update();
        if (!tree) {
            state.SkipWithError("poll failed");
            break;
        }
        n = count(*tree);
        benchmark::DoNotOptimize(tree);
    }
    state.counters["sensors"] = static_cast<double>(n);
    provider->close();
}
BENCHMARK(BM_LhmBridgePoll)->Unit(benchmark::kMicrosecond);

void BM_LhmBridgeReaderRead(benchmark::State& state) {
    Bridge bridge;
    telemetry::SensorTreeReader reader(true, bridge.provider());
    if (!reader.read()) {
        state.SkipWithError(reader.last_error().c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(reader.read());
    reader.close();
}
BENCHMARK(BM_LhmBridgeReaderRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
