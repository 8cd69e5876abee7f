// Recorded sessions: the recorder's cost per poll, opening a two-hour session,
// importing a 1,000,000-row MangoHud log and `--analyse` on it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "session/log_import.hpp"
#include "session/session_analyse.hpp"
#include "session/session_analysis.hpp"
#include "session/session_file.hpp"
#include "session/session_stats.hpp"

namespace {
namespace fs = std::filesystem;
using namespace velmora;

fs::path bench_dir() {
    static const fs::path dir = [] {
        fs::path d =
            fs::temp_directory_path() /
            ("velmora-session-bench-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// A poll as the collector makes it during a game: sensors, network, the top
// processes and `frames` frame times around 7 ms.
telemetry::HardwareSnapshot game_poll(double t, int frames) {
    telemetry::HardwareSnapshot s;
    s.timestamp = t;
    s.cpu_temp_c = 71.5;
    s.cpu_load_pct = 48.0;
    s.gpu_temp_c = 66.0;
    s.gpu_load_pct = 97.0;
    s.ram_usage_pct = 62.0;
    s.ram_used_mb = 19800;
    s.ram_total_mb = 32000;
    s.vram_used_mb = 9100;
    s.cpu_clock_mhz = 4650;
    s.gpu_core_clock_mhz = 2610;
    s.fps = 143.0;
    s.frametime_ms = 6.99;
    s.ping_ms = 18.0 + std::fmod(t, 5.0);
    s.packet_loss_pct = 0.0;
    s.process_name = "Cyberpunk2077.exe";
    s.process_pid = 4242;
    s.top_processes = "chrome.exe 12%; steam.exe 3%; discord.exe 2%";
    s.fps_ok = true;
    s.sensors_ok = true;
    s.status = telemetry::ConnectionStatus::CONNECTED;
    s.fps_source = telemetry::FpsSource::FRAME_PROBE;
    for (int i = 0; i < frames; ++i)
        s.frame_times_ms.push_back(6.5 + (i % 7) * 0.2 + ((i * 7919) % 1000 == 0 ? 60 : 0));
    return s;
}

// 14,400 polls (two hours at 0.5 s), 500,000 frames.
const fs::path& two_hour_session() {
    static const fs::path file = [] {
        fs::path f = bench_dir() / "two-hours.vses";
        session::SessionHeader h;
        h.game = "Cyberpunk2077.exe";
        h.started_at = 1'700'000'000.0;
        h.per_frame = true;
        session::SessionWriter w(f, h, 1ull << 30);
        long long frames = 0;
        for (int i = 0; i < 14400; ++i) {
            const int n = static_cast<int>((500000LL * (i + 1)) / 14400 - frames);
            frames += n;
            w.add_poll(game_poll(h.started_at + 0.5 * (i + 1), n));
        }
        w.finish(h.started_at + 7200.0);
        return f;
    }();
    return file;
}

// The vkcube log's rows repeated to 1,000,000 rows with a running elapsed time.
const fs::path& million_row_log() {
    static const fs::path file = [] {
        std::ifstream in(fs::path(VELMORA_FIXTURES) / "sessions" / "vkcube_2026-12-30_02-02-35.csv");
        std::string header[3], line;
        for (auto& h : header) std::getline(in, h);
        std::vector<std::string> rows;
        while (std::getline(in, line)) rows.push_back(line.substr(0, line.rfind(',')));
        fs::path f = bench_dir() / "game_2026-01-01_20-00-00.csv";
        std::ofstream out(f);
        out << header[0] << '\n' << header[1] << '\n' << header[2] << '\n';
        double elapsed_ns = 0;
        for (int i = 0; i < 1'000'000; ++i) {
            const std::string& r = rows[static_cast<std::size_t>(i) % rows.size()];
            auto c1 = r.find(',');
            const double ft_us = std::stod(r.substr(c1 + 1, r.find(',', c1 + 1) - c1 - 1));
            elapsed_ns += ft_us * 1000.0;
            out << r << ',' << static_cast<long long>(elapsed_ns) << '\n';
        }
        return f;
    }();
    return file;
}

// One poll written as the recorder writes it (encode, frame, append, flush),
// with the 35 frames a 70 FPS game shows per 0.5 s poll.
void BM_RecordPoll(benchmark::State& state) {
    session::SessionWriter w(bench_dir() / "record.vses", {}, 1ull << 40);
    auto poll = game_poll(1'700'000'000.0, 35);
    for (auto _ : state) {
        poll.timestamp += 0.5;
        benchmark::DoNotOptimize(w.add_poll(poll));
    }
}
BENCHMARK(BM_RecordPoll);

// Reading, detecting and summing up a two-hour session (the session view adds the drawing).
void BM_OpenTwoHourSession(benchmark::State& state) {
    const auto& file = two_hour_session();
    for (auto _ : state) {
        auto r = session::load_session_file(file);
        auto events = session::detect_events(*r.session, {}, "en");
        auto stats = session::compute_stats(*r.session, events);
        benchmark::DoNotOptimize(stats.frames);
    }
}
BENCHMARK(BM_OpenTwoHourSession)->Unit(benchmark::kMillisecond);

void BM_ImportMillionRowMangoHud(benchmark::State& state) {
    const auto& file = million_row_log();
    for (auto _ : state) {
        auto r = session::load_session_file(file);
        benchmark::DoNotOptimize(r.session->polls.size());
    }
}
BENCHMARK(BM_ImportMillionRowMangoHud)->Unit(benchmark::kMillisecond);

void BM_AnalyseMillionRowMangoHud(benchmark::State& state) {
    const auto& file = million_row_log();
    config::Config cfg = config::Config::object();
    for (auto _ : state) {
        std::ostringstream out, err;
        benchmark::DoNotOptimize(session::run_analyse_command({"--analyse", file.string()}, cfg, out, err));
    }
}
BENCHMARK(BM_AnalyseMillionRowMangoHud)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::error_code ec;
    fs::remove_all(bench_dir(), ec);
    return 0;
}
