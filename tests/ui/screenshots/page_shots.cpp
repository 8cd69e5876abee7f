// Pictures of each page and dialog on its own, from fixed data, clocks and
// captures, so that two builds give the same pixels when they draw the same
// thing: a refactoring of a page is checked by comparing its pictures before
// and after (`compare -metric AE`), then looked at.
//
//   page_shots <fixtures folder> <output folder>
//
// Writes <page>-<dark|light>-<pt|en>.png for every page and dialog below. Runs
// on any Qt platform (offscreen is enough).
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ai/history.hpp"
#include "common/clock.hpp"
#include "reports/system_inventory.hpp"
#include "session/launcher.hpp"
#include "ui/dialogs/onboarding_tour.hpp"
#include "ui/dialogs/update_dialogs.hpp"
#include "ui/pages/about_panel.hpp"
#include "ui/pages/ai_console.hpp"
#include "ui/pages/history_panel.hpp"
#include "ui/pages/sensors_panel.hpp"
#include "ui/pages/session_view.hpp"
#include "ui/pages/system_info_panel.hpp"
#include "ui/pages/tools_panel.hpp"
#include "ui/theme.hpp"
#include "ui/widgets/frame_time_graph.hpp"

using namespace velmora;
using namespace velmora::ui;
namespace fs = std::filesystem;

namespace {

// 14 March 2026, 12:00 local time: "today" of the history cards and the report time.
const double NOW = static_cast<double>(QDateTime(QDate(2026, 3, 14), QTime(12, 0)).toSecsSinceEpoch());

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Keeps every job and runs none: dialogs stay in their first state.
class HeldLauncher final : public session::Launcher {
public:
    void start(const std::string&, std::function<void()> fn) override { _jobs.push_back(std::move(fn)); }
    bool wait_idle(std::chrono::milliseconds) override { return true; }

private:
    std::vector<std::function<void()>> _jobs;
};

// Runs each job at once on the calling thread.
class InlineLauncher final : public session::Launcher {
public:
    void start(const std::string&, std::function<void()> fn) override { fn(); }
    bool wait_idle(std::chrono::milliseconds) override { return true; }
};

struct Shot {
    const ThemePalette& palette;
    std::string lang;
    fs::path fixtures;
    fs::path work;
    common::ManualClock clock{NOW};
};

void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
}

std::unique_ptr<QWidget> tools_page(Shot& s) {
    auto page = std::make_unique<ToolsPanel>(nullptr, s.palette, s.lang);
    page->set_custom_hosts({"game.example.net"});
    page->choose_preset(1);
    page->resize(1040, 700);
    return page;
}

std::unique_ptr<QWidget> history_page(Shot& s) {
    std::vector<ai::AnalysisRecord> records;
    const char* kinds[] = {"manual", "fps_drop", "hitch", "speed_test", "ping_test", "chat"};
    for (int i = 0; i < 6; ++i) {
        ai::AnalysisRecord r;
        r.id = "abc00000000" + std::to_string(i);  // 12 hex digits
        r.timestamp = NOW - 3600.0 * i - 60.0;
        r.game = i % 2 ? "cs2.exe" : "\u2014";
        r.kind = kinds[i];
        r.source = "Local analysis";
        r.text = "Frame times rose while the GPU stayed at 97 %.\n\nTIP: Lower the shadow quality";
        if (i == 1) {
            r.fps_before = 144.0;
            r.fps_after = 61.0;
        }
        records.push_back(r);
    }
    const fs::path file = s.work / ("history-" + s.lang + ".json");
    std::ofstream(file, std::ios::binary) << ai::AnalysisHistory::render(records);
    static std::vector<std::unique_ptr<ai::AnalysisHistory>> stores;  // outlive their page
    stores.push_back(std::make_unique<ai::AnalysisHistory>(file, 200));
    auto page = std::make_unique<HistoryPanel>(nullptr, s.palette, s.lang, *stores.back());
    page->set_clock(s.clock);
    page->set_open_sessions([] {});
    page->set_selected("abc000000001", true);
    page->refresh();
    page->resize(1040, 900);
    return page;
}

std::unique_ptr<QWidget> system_page(Shot& s) {
    auto page = std::make_unique<SystemInfoPanel>(nullptr, s.palette, s.lang);
    page->use_launcher(std::make_shared<InlineLauncher>());
    page->set_clock(s.clock);
    const std::string doc = read_all(s.fixtures / "inventory" / "windows" / "desktop.json");
    page->set_reader([doc](bool) {
        platform::ProcessResult r;
        r.started = true;
        r.exit_code = 0;
        r.out = doc;
        return reports::parse_inventory_output(r);
    });
    page->ensure_loaded();
    page->resize(1040, 1500);
    return page;
}

std::unique_ptr<QWidget> sensors_page(Shot& s) {
    auto page = std::make_unique<SensorsPanel>(nullptr, s.palette, s.lang);
    for (double t : {61.0, 67.5, 64.25}) {
        telemetry::HardwareSnapshot snap;
        snap.cpu_temp_c = t;
        snap.cpu_load_pct = t / 2;
        snap.psi_io.some_avg10_pct = 2.74;
        auto inputs = std::make_shared<std::vector<telemetry::SensorReading>>();
        inputs->push_back({"k10temp", "Core (Tctl)", t, "°C", "hwmon"});
        inputs->push_back({"amdgpu", "GPU Core", t - 10, "°C", "hwmon"});
        inputs->push_back({"amdgpu", "PPT", 120.0 + t, "W", "hwmon"});
        snap.sensor_inputs = inputs;
        page->show_snapshot(snap);
    }
    page->resize(1040, 700);
    return page;
}

std::unique_ptr<QWidget> about_page(Shot& s) {
    auto page = std::make_unique<AboutPanel>(nullptr, s.palette, s.lang);
    page->resize(1040, 700);
    return page;
}

std::unique_ptr<QWidget> sessions_page(Shot& s) {
    const fs::path folder = s.work / ("sessions-" + s.lang);
    fs::remove_all(folder);
    auto page =
        std::make_unique<SessionView>(nullptr, s.palette, s.lang, folder, [] { return session::DetectorSettings{}; });
    page->import_file(s.fixtures / "sessions" / "vkcube_2026-12-30_02-02-35.csv");
    page->resize(1100, 900);
    return page;
}

std::unique_ptr<QWidget> console_page(Shot& s) {
    AiConsoleHooks hooks;
    hooks.now = [] { return QTime(9, 5, 7); };
    hooks.now_date_time = [] { return QDateTime(QDate(2026, 3, 14), QTime(12, 0)); };
    auto page = std::make_unique<AiConsole>(
        nullptr, s.palette, s.lang, [](const std::string&) {}, [] {}, hooks);
    page->set_api_key_configured(false);
    page->append_message("Collector started. Reading sensors every 500 ms.");
    page->append_message("FPS drop detected: 144 -> 61 (-58%)", "warning");
    page->append_message("GPU temperature elevated (91°C)", "critical");
    page->append_message("Why does my game stutter?", "user");
    page->append_message("The GPU sat at 97 % while frame times rose to 24 ms. See https://example.invalid/guide.",
                         "info", std::string("Lower the shadow quality"));
    page->resize(520, 640);
    return page;
}

std::unique_ptr<QWidget> graph_widget(Shot& s) {
    auto graph = std::make_unique<FrameTimeGraph>(nullptr, s.palette);
    std::vector<GraphPoint> points;
    for (int i = 0; i < 600; ++i) {
        const double t = i / 60.0;
        double ms = 6.9 + 0.8 * ((i * 37) % 11) / 10.0;
        if (i >= 300 && i < 330) ms = 16.0 + (i % 5);
        if (i == 420) ms = 48.0;
        points.push_back({t, ms});
    }
    graph->set_threshold_ms(33.0);
    graph->set_source_label(QString::fromStdString(s.lang == "en" ? "every frame" : "todo quadro"));
    graph->set_data(points, {{5.0, "fps_drop"}, {7.0, "hitch"}});
    graph->set_visible_range(0.0, 10.0);
    graph->resize(900, 260);
    return graph;
}

std::unique_ptr<QWidget> graph_fps_widget(Shot& s) {
    auto graph = graph_widget(s);
    static_cast<FrameTimeGraph*>(graph.get())->set_mode(GraphMode::FPS);
    static_cast<FrameTimeGraph*>(graph.get())->set_fixed_scale(true);
    return graph;
}

update::LatestRelease release() {
    update::LatestRelease::Fields f;
    f.version = "0.9.0-beta";
    f.version_public = "0.9.0 (beta)";
    f.notes_en = "Faster dashboard.\nA Sessions page.";
    f.notes_pt = "Painel mais rápido.\nUma página de sessões.";
    f.installer_url = "https://dl.example.invalid/Velmora-Setup.exe";
    return update::LatestRelease(std::move(f));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: page_shots <fixtures folder> <output folder>\n");
        return 2;
    }
    QApplication app(argc, argv);
    const fs::path fixtures = argv[1];
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    const fs::path work =
        fs::temp_directory_path() / ("page_shots-" + std::to_string(QCoreApplication::applicationPid()));
    fs::create_directories(work);
    int failures = 0;
    auto save = [&](QWidget& w, const QString& name) {
        settle();
        if (!w.grab().save(out + "/" + name + ".png")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            ++failures;
        }
    };
    using Builder = std::unique_ptr<QWidget> (*)(Shot&);
    const std::pair<const char*, Builder> pages[] = {
        {"tools", tools_page},     {"history", history_page}, {"system", system_page},
        {"sensors", sensors_page}, {"about", about_page},     {"sessions", sessions_page},
        {"console", console_page}, {"graph", graph_widget},   {"graph-fps", graph_fps_widget},
    };
    for (const char* theme : {"dark", "light"}) {
        apply_application_theme(theme);
        for (const char* lang : {"pt", "en"}) {
            Shot s{resolve_palette(theme), lang, fixtures, work};
            const QString suffix = QString("-%1-%2").arg(theme, lang);
            for (const auto& [name, build] : pages) {
                auto page = build(s);
                page->show();
                save(*page, name + suffix);
            }
            QWidget main;
            main.setGeometry(0, 0, 1280, 760);
            main.show();
            {
                auto* tour = new OnboardingTour(
                    &main, s.palette, lang, [] {}, [] {}, [](const std::string&) { return true; });
                tour->place_now();
                save(*tour, "tour" + suffix);
                delete tour;
            }
            for (bool forced : {false, true}) {
                auto* offer = new UpdateAvailableDialog(
                    &main, s.palette, lang, release(), "0.8.4 (beta)", forced, [] {}, [] {});
                offer->place_now();
                save(*offer, QString(forced ? "update-forced" : "update-offer") + suffix);
                delete offer;
            }
            UpdateDownloadSeams seams;
            seams.launcher = std::make_shared<HeldLauncher>();
            seams.dest_dir = work;
            auto* progress = new UpdateProgressDialog(
                &main, s.palette, lang, release(), [] {}, seams);
            progress->place_now();
            save(*progress, "update-download" + suffix);
            delete progress;
        }
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return failures == 0 ? 0 : 1;
}
