// The Sessions page opening a two-hour session (14,400 polls, 500,000 frames),
// and one repaint of the live graph holding 5,000 points (offscreen).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <filesystem>

#include "session/session_file.hpp"
#include "ui/pages/session_view.hpp"
#include "ui/theme.hpp"
#include "ui/widgets/frame_time_graph.hpp"

namespace {
namespace fs = std::filesystem;
using namespace velmora;

// Removed when the program ends (Google Benchmark calls each function several times).
fs::path bench_dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "velmora-session-view-bench";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

const fs::path& two_hour_session(const fs::path& dir) {
    static const fs::path file = [&] {
        fs::path f = dir / "two-hours.vses";
        session::SessionHeader h;
        h.game = "game.exe";
        h.started_at = 1'700'000'000.0;
        h.per_frame = true;
        session::SessionWriter w(f, h, 1ull << 30);
        long long frames = 0;
        for (int i = 0; i < 14400; ++i) {
            telemetry::HardwareSnapshot s;
            s.timestamp = h.started_at + 0.5 * (i + 1);
            s.fps = 70;
            s.fps_ok = true;
            s.cpu_load_pct = 40 + i % 20;
            s.gpu_load_pct = 90;
            s.cpu_temp_c = 70;
            s.gpu_temp_c = 65;
            s.cpu_clock_mhz = 4500;
            s.gpu_core_clock_mhz = 2500;
            s.ping_ms = 20;
            s.process_name = "game.exe";
            s.top_processes = "chrome.exe 12%; steam.exe 3%";
            const int n = static_cast<int>((500000LL * (i + 1)) / 14400 - frames);
            frames += n;
            for (int k = 0; k < n; ++k) s.frame_times_ms.push_back(14.0 + (k % 5) * 0.5);
            w.add_poll(s);
        }
        w.finish(h.started_at + 7200.0);
        return f;
    }();
    return file;
}

void BM_SessionViewOpenTwoHours(benchmark::State& state) {
    const fs::path dir = bench_dir();
    const auto& file = two_hour_session(dir);
    ui::SessionView view(nullptr, ui::resolve_palette("dark"), "en", dir / "store",
                         [] { return session::DetectorSettings{}; });
    view.resize(1200, 900);
    {
        QImage warm(view.size(), QImage::Format_RGB32);  // the first render loads the fonts
        view.render(&warm);
    }
    for (auto _ : state) {
        if (!view.open_file(file)) {
            state.SkipWithError(
                ("the session did not open: " + view.message_label()->text().toStdString() + " " + file.string())
                    .c_str());
            break;
        }
        QImage img(view.size(), QImage::Format_RGB32);
        view.render(&img);
    }
}
BENCHMARK(BM_SessionViewOpenTwoHours)->Unit(benchmark::kMillisecond);

void BM_LiveGraphRepaint5000Points(benchmark::State& state) {
    ui::FrameTimeGraph g(nullptr, ui::resolve_palette("dark"));
    g.resize(900, 220);
    g.set_window_s(30);
    std::vector<ui::GraphPoint> pts;
    for (int i = 0; i < 5000; ++i) pts.push_back({i * 0.006, 7.0 + (i % 11) * 0.45 + (i % 997 == 0 ? 40 : 0)});
    g.add_points(pts);
    QImage img(g.size(), QImage::Format_RGB32);
    {
        QPainter warm(&img);  // the first paint loads the fonts
        g.paint_to(warm);
    }
    for (auto _ : state) {
        QPainter p(&img);
        g.paint_to(p);
    }
}
BENCHMARK(BM_LiveGraphRepaint5000Points)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::error_code ec;
    fs::remove_all(bench_dir(), ec);
    return 0;
}
