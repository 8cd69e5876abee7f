// Settings round trip and one history add (with its atomic save) at full size.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "ai/history.hpp"
#include "config/config.hpp"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

fs::path scratch(const char* name) {
    fs::path p = fs::temp_directory_path() /
                 (std::string("velmora-bench-") + name + "-" + std::to_string(std::random_device{}()));
    fs::create_directories(p);
    return p;
}

void BM_ConfigRoundTrip(benchmark::State& state) {
    const fs::path root = scratch("config");
    config::ConfigLocations where{root / "user", root / "install", [](std::string_view) { return std::nullopt; }};
    config::Config c = config::default_config(where.env);
    c["theme"] = "light";
    config::save_config(c, where);
    for (auto _ : state) {
        config::Config loaded = config::load_config(where);
        config::save_config(loaded, where);
        benchmark::DoNotOptimize(loaded);
    }
    fs::remove_all(root);
}
BENCHMARK(BM_ConfigRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_HistoryAddFull(benchmark::State& state) {
    const fs::path root = scratch("history");
    ai::AnalysisHistory history(root / "analysis_history.json", 200);
    std::string text;
    while (text.size() < 4096) text += "A CPU perto do limite térmico derruba o clock e o FPS cai. ";
    text.resize(4096);
    for (int i = 0; i < 200; ++i)
        history.add(ai::AnalysisRecord::create("Cyberpunk2077.exe", "fps_drop", "Google Gemini", text,
                                               ai::EventFigures::of_fps_drop(120.0, 70.0, 41.7)));
    for (auto _ : state) {
        history.add(ai::AnalysisRecord::create("Cyberpunk2077.exe", "fps_drop", "Google Gemini", text,
                                               ai::EventFigures::of_fps_drop(120.0, 70.0, 41.7)));
    }
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(root / "analysis_history.json"));
    fs::remove_all(root);
}
BENCHMARK(BM_HistoryAddFull)->Unit(benchmark::kMillisecond);

// The serialisation alone, without the write to disk.
void BM_HistoryRender(benchmark::State& state) {
    std::string text;
    while (text.size() < 4096) text += "A CPU perto do limite térmico derruba o clock e o FPS cai. ";
    text.resize(4096);
    std::vector<ai::AnalysisRecord> records(
        200, ai::AnalysisRecord::create("Cyberpunk2077.exe", "fps_drop", "Google Gemini", text,
                                        ai::EventFigures::of_fps_drop(120.0, 70.0, 41.7)));
    for (auto _ : state) benchmark::DoNotOptimize(ai::AnalysisHistory::render(records));
}
BENCHMARK(BM_HistoryRender)->Unit(benchmark::kMillisecond);

// A hand-edited history whose one record carries 50 000 extra members (about
// 0.8 MB): the load must stay near linear in the file size.
void BM_HistoryLoadWideRecord(benchmark::State& state) {
    const fs::path root = scratch("history-wide");
    std::string text = "[{\"id\": \"wide\", \"timestamp\": 1700000000.5, \"text\": \"x\"";
    for (int i = 0; i < 50000; ++i) text += ", \"extra_" + std::to_string(i) + "\": " + std::to_string(i);
    text += "}]";
    {
        std::ofstream out(root / "analysis_history.json", std::ios::binary);
        out << text;
    }
    for (auto _ : state) {
        ai::AnalysisHistory history(root / "analysis_history.json", 200);
        benchmark::DoNotOptimize(history.items());
    }
    fs::remove_all(root);
}
BENCHMARK(BM_HistoryLoadWideRecord)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
