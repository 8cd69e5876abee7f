// The history page over 10,000 records (opening it, switching pages), the same
// page over thousands of odd records with megabyte texts, and the system page
// rendering a captured inventory. Offscreen; widgets are laid out each round.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <filesystem>
#include <fstream>

#include "ai/history.hpp"
#include "reports/system_inventory.hpp"
#include "ui/pages/history_panel.hpp"
#include "ui/pages/system_info_panel.hpp"
#include "ui/theme.hpp"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

fs::path bench_dir() {
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "velmora-bench-ui-pages";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// A history file of `n` records (newest first) loaded by the real store.
std::unique_ptr<ai::AnalysisHistory> history_of(const std::string& name, int n, bool odd) {
    std::vector<ai::AnalysisRecord> records;
    records.reserve(static_cast<std::size_t>(n));
    const double now = 1'766'300'000.0;
    for (int i = 0; i < n; ++i) {
        ai::AnalysisRecord r;
        r.id = "r" + std::to_string(i);
        r.timestamp = now - i * 60.0;
        r.kind = i % 3 == 0 ? "fps_drop" : "manual";
        if (odd) {
            // One in 120 a megabyte: 25 MB in all, under the store's 32 MiB file limit.
            r.text = i % 120 == 0 ? std::string(1'000'000, 'y') : (i % 2 ? "" : "\n\nTIP: ");
        } else {
            r.game = "cs2.exe";
            r.source = "Local analysis";
            r.text = std::string(600, 'x') + "\n\nTIP: Close the browser while playing";
            r.figures.fps_before = 144.0;
            r.figures.fps_after = 70.0;
            r.figures.drop_pct = 51.4;
        }
        records.push_back(std::move(r));
    }
    const fs::path file = bench_dir() / (name + ".json");
    std::ofstream(file, std::ios::binary) << ai::AnalysisHistory::render(records);
    return std::make_unique<ai::AnalysisHistory>(file, static_cast<std::size_t>(n));
}

void settle(QWidget& w) {
    w.adjustSize();
    QApplication::processEvents();
}

void BM_HistoryOpen10000(benchmark::State& state) {
    auto history = history_of("h10k", 10'000, false);
    const auto& palette = ui::resolve_palette("dark");
    for (auto _ : state) {
        ui::HistoryPanel panel(nullptr, palette, "en", *history);
        panel.resize(1100, 800);
        panel.show();
        settle(panel);
    }
}
BENCHMARK(BM_HistoryOpen10000)->Unit(benchmark::kMillisecond);

void BM_HistoryNextPage10000(benchmark::State& state) {
    auto history = history_of("h10k", 10'000, false);
    ui::HistoryPanel panel(nullptr, ui::resolve_palette("dark"), "en", *history);
    panel.resize(1100, 800);
    panel.show();
    settle(panel);
    for (auto _ : state) {
        if (panel.page_index() >= 999) panel.set_period("all");
        panel.next_page();
        settle(panel);
    }
}
BENCHMARK(BM_HistoryNextPage10000)->Unit(benchmark::kMillisecond);

void BM_HistoryItemsCopy10000(benchmark::State& state) {
    auto history = history_of("h10k", 10'000, false);
    for (auto _ : state) benchmark::DoNotOptimize(history->items());
}
BENCHMARK(BM_HistoryItemsCopy10000)->Unit(benchmark::kMillisecond);

// Thousands of odd records, one in 120 with a 1 MB text: one page switch is
// the longest the UI thread is held.
void BM_HistoryNextPageOdd3000(benchmark::State& state) {
    auto history = history_of("odd3k", 3000, true);
    ui::HistoryPanel panel(nullptr, ui::resolve_palette("dark"), "en", *history);
    panel.resize(1100, 800);
    panel.show();
    settle(panel);
    for (auto _ : state) {
        if (panel.page_index() >= 299) panel.set_period("all");
        panel.next_page();
        settle(panel);
    }
    state.counters["records"] = static_cast<double>(history->items().size());
}
BENCHMARK(BM_HistoryNextPageOdd3000)->Unit(benchmark::kMillisecond);

void BM_SystemPageRender(benchmark::State& state) {
    platform::ProcessResult out;
    out.started = true;
    out.exit_code = 0;
    std::ifstream in(fs::path(VELMORA_FIXTURES) / "inventory" / "windows" / "desktop.json", std::ios::binary);
    out.out.assign(std::istreambuf_iterator<char>(in), {});
    const reports::SystemInventory inv = reports::parse_inventory_output(out);
    ui::SystemInfoPanel panel(nullptr, ui::resolve_palette("dark"), "en");
    panel.set_reader([inv](bool) { return inv; });
    panel.resize(1100, 800);
    panel.show();
    std::string lang = "en";
    panel.ensure_loaded();
    while (panel.loading()) QApplication::processEvents();
    for (auto _ : state) {
        lang = lang == "en" ? "pt" : "en";
        panel.update_language(lang);  // renders the whole report again
        settle(panel);
    }
}
BENCHMARK(BM_SystemPageRender)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
