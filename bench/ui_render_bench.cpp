// One render of a snapshot: the dashboard's ten gauges and seven cards, and
// the controller's whole path (dashboard, alert check, both detectors), each
// with and without painting. Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QPainter>

#include <memory>
#include <vector>

#include "support/ui_fakes.hpp"
#include "ui/app/velmora_app.hpp"
#include "ui/theme.hpp"
#include "ui/widgets/metric_card.hpp"
#include "ui/widgets/ring_gauge.hpp"

using namespace velmora;

namespace {

// The dashboard's widgets on one page, as the metrics panel lays them out.
struct Board {
    QWidget page;
    std::vector<ui::RingGauge*> gauges;
    std::vector<ui::MetricCard*> cards;
    Board() {
        const auto& pal = ui::resolve_palette("dark");
        auto* grid = new QGridLayout(&page);
        for (int i = 0; i < 10; ++i) {
            gauges.push_back(new ui::RingGauge(&page, pal));
            gauges.back()->set_title("CPU");
            grid->addWidget(gauges.back(), i / 5, i % 5);
        }
        for (int i = 0; i < 7; ++i) {
            cards.push_back(new ui::MetricCard(&page, pal, "FPS"));
            grid->addWidget(cards.back(), 2 + i / 4, i % 4);
        }
        page.resize(760, 700);
        page.show();
    }
    void set(int tick) {
        const double v = 30.0 + (tick % 60);
        for (auto* g : gauges) g->set_value(v, {.suffix = "%", .color = ui::severity_color(ui::load_severity(v))});
        for (auto* c : cards)
            c->set_values(std::to_string(static_cast<int>(v)), "RTSS", ui::severity_color(v / 100.0),
                          {.low_text = tick % 2 ? "min 42" : ""});
    }
};

void BM_GaugesAndCards_Update(benchmark::State& state) {
    Board board;
    int tick = 0;
    for (auto _ : state) board.set(++tick);
}
BENCHMARK(BM_GaugesAndCards_Update)->Unit(benchmark::kMicrosecond);

void BM_GaugesAndCards_UpdateAndPaint(benchmark::State& state) {
    Board board;
    QImage target(board.page.size(), QImage::Format_ARGB32_Premultiplied);
    int tick = 0;
    for (auto _ : state) {
        board.set(++tick);
        QPainter p(&target);
        board.page.render(&p);
    }
}
BENCHMARK(BM_GaugesAndCards_UpdateAndPaint)->Unit(benchmark::kMicrosecond);

// One snapshot through the session and the window's rendering of it, with
// the dashboard page it holds.
void BM_ControllerRender(benchmark::State& state) {
    test::WindowRig rig;
    rig.write_config(config::Config{{"onboarding_seen", true}, {"update_check_on_startup", false}});
    ui::VelmoraApp app(rig.services());
    app.show();
    const bool paint = state.range(0) != 0;
    QImage target(app.size(), QImage::Format_ARGB32_Premultiplied);
    int tick = 0;
    for (auto _ : state) {
        auto s = test::game_snapshot(rig.clock.wall(), 120.0 + (tick % 7), 8.3, 61.0 + (tick % 5));
        s.cpu_load_pct = 35.0 + (tick % 11);
        s.gpu_temp_c = 66.0;
        s.gpu_load_pct = 97.0;
        s.ram_usage_pct = 48.0;
        s.ping_ms = 17.0;
        s.packet_loss_pct = 0.0;
        ++tick;
        rig.collector->deliver(s);
        rig.scheduler->advance(500);  // the queue pump takes it
        if (paint) {
            QPainter p(&target);
            app.render(&p);
        }
    }
}
BENCHMARK(BM_ControllerRender)->Arg(0)->Arg(1)->ArgNames({"paint"})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    ui::apply_application_theme("dark");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
