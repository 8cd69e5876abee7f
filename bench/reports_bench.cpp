// Export costs: 200 history records of 4 KB in every history format, a
// 10,000-line console in every console format but PDF, the inventory report,
// and the decoding of a 20 MB PowerShell inventory document.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "reports/ai_console_export.hpp"
#include "reports/history_export.hpp"
#include "reports/system_inventory.hpp"
#include "reports/system_inventory_export.hpp"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

fs::path bench_dir() {
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "velmora-bench-reports";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::vector<ai::AnalysisRecord> history_records() {
    std::vector<ai::AnalysisRecord> out;
    std::string text;
    while (text.size() < 4096) text += "The GPU sat at 99% while the CPU waited on the render thread <&>. ";
    text.resize(4096);
    for (int i = 0; i < 200; ++i) {
        ai::AnalysisRecord r;
        r.id = "0123456789ab";
        r.timestamp = 1700000000.0 - i * 60.0;
        r.game = "game" + std::to_string(i) + ".exe";
        r.kind = i % 2 ? "fps_drop" : "hitch";
        r.source = "Local analysis";
        r.text = text;
        r.figures =
            i % 2 ? ai::EventFigures::of_fps_drop(144.0, 61.0, 57.6) : ai::EventFigures::of_hitch(6.9, 41.3, 5.99);
        out.push_back(r);
    }
    return out;
}

std::string console_text() {
    std::string log;
    for (int i = 0; i < 10000; ++i)
        log +=
            "[12:00:" + std::to_string(i % 60) + "] line " + std::to_string(i) + " FPS 144 \xE2\x86\x92 61, GPU 99%\n";
    return log;
}

void history(benchmark::State& state, const char* ext) {
    auto records = history_records();
    fs::path p = bench_dir() / (std::string("history.") + ext);
    for (auto _ : state) reports::export_history_records(records, "en", p);
    state.counters["bytes"] = static_cast<double>(fs::file_size(p));
}

void console(benchmark::State& state, const char* ext) {
    auto log = console_text();
    fs::path p = bench_dir() / (std::string("console.") + ext);
    for (auto _ : state) reports::export_ai_console(log, "en", p);
    state.counters["bytes"] = static_cast<double>(fs::file_size(p));
}

reports::SystemInventory inventory() {
    reports::SystemInventory inv;
    inv.computer_name = "GAMER-PC";
    inv.cpu.name = "AMD Ryzen 7 5800X 8-Core Processor";
    inv.cpu.cores = 8;
    inv.cpu.threads = 16;
    for (int i = 0; i < 4; ++i) {
        reports::RamModule m;
        m.capacity_gb = 16;
        m.locator = "DIMM_A" + std::to_string(i);
        m.channel = i % 2 ? "B" : "A";
        inv.ram.modules.push_back(m);
    }
    reports::finish_ram(inv.ram, 0);
    inv.gpus.push_back({"NVIDIA GeForce RTX 3070", "NVIDIA", 8.0, "31.0.15.3623", ""});
    inv.disks.push_back({"Samsung SSD 980 PRO 1TB", "Samsung", 931.5, "NVMe", "SSD", "Healthy", ""});
    return inv;
}

void inventory_export(benchmark::State& state, const char* ext) {
    auto inv = inventory();
    fs::path p = bench_dir() / (std::string("inventory.") + ext);
    for (auto _ : state) reports::export_system_inventory(inv, "en", p);
}

void BM_ParseInventory20MB(benchmark::State& state) {
    nlohmann::json gpus = nlohmann::json::array();
    std::string filler(11000, 'x');
    for (int i = 0; i < 2000; ++i) gpus.push_back({{"Name", "GPU " + std::to_string(i)}, {"DriverVersion", filler}});
    nlohmann::json outer = {{"gpu", gpus.dump()}, {"cpu", nlohmann::json{{"Name", "Big"}}.dump()}};
    platform::ProcessResult r;
    r.started = true;
    r.exit_code = 0;
    r.out = outer.dump();
    for (auto _ : state) benchmark::DoNotOptimize(reports::parse_inventory_output(r));
    state.counters["MB"] = static_cast<double>(r.out.size()) / 1048576.0;
}

}  // namespace

BENCHMARK_CAPTURE(history, txt_200x4KB, "txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(history, html_200x4KB, "html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(history, json_200x4KB, "json")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(console, txt_10000_lines, "txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(console, html_10000_lines, "html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(console, xlsx_10000_lines, "xlsx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(inventory_export, txt, "txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(inventory_export, html, "html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(inventory_export, xlsx, "xlsx")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseInventory20MB)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
