// The dashboard panel: snapshots in, exact texts and colours out.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QPushButton>
#include <QRegion>
#include <QtTest>
#include <cmath>
#include <functional>
#include <limits>

#include "i18n/strings.hpp"
#include "ui/pages/metrics_panel.hpp"
#include "ui/theme.hpp"
#include "ui/widgets/metric_card.hpp"
#include "ui/widgets/ring_gauge.hpp"

using velmora::telemetry::ConnectionStatus;
using velmora::telemetry::FpsSource;
using velmora::telemetry::HardwareSnapshot;
using namespace velmora::ui;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

ThemePalette dark() { return resolve_palette("dark"); }

// The panel as on Windows (RTSS aids), with RTSS installed or not.
MetricsPanelHooks windows_hooks(bool rtss_installed) {
    MetricsPanelHooks h;
    h.rtss_installed = [rtss_installed] { return rtss_installed; };
    h.frames_from_rtss = [] { return true; };
    return h;
}
// The panel as on Linux (the frame probe's help), with the probe library at `lib`.
MetricsPanelHooks linux_hooks(std::optional<std::filesystem::path> lib, bool installed = false) {
    MetricsPanelHooks h;
    h.rtss_installed = [] { return true; };  // never asked off Windows
    h.frames_from_rtss = [] { return false; };
    h.probe_library = [lib] { return lib; };
    h.probe_installed = [installed] { return installed; };
    return h;
}
const DashboardPlatform WINDOWS_WITH_RTSS{true, true};

// A snapshot of a machine that measures everything and plays a game.
HardwareSnapshot playing() {
    HardwareSnapshot s;
    s.status = ConnectionStatus::CONNECTED;
    s.sensors_ok = true;
    s.fps_ok = true;
    s.fps_source = FpsSource::RTSS;
    s.rtss_online = true;
    s.process_name = "game.exe";
    s.process_pid = 4242;
    s.net_connection_type = "ethernet";
    s.net_connected = true;
    s.net_link_speed_mbps = 1000.0;
    return s;
}

struct Expect {
    std::string main, sub, color, border, low_text, low_color;
};

}  // namespace

Q_DECLARE_METATYPE(HardwareSnapshot)
Q_DECLARE_METATYPE(Ring)
Q_DECLARE_METATYPE(Card)
Q_DECLARE_METATYPE(RingView)
Q_DECLARE_METATYPE(CardView)
Q_DECLARE_METATYPE(std::optional<std::filesystem::path>)

class MetricsPanelTest : public QObject {
    Q_OBJECT

private slots:
    void rings_data();
    void rings();
    void cards_data();
    void cards();
    void all_absent_renders_dashes();
    void cpu_caption_names_the_kernel_sensors_off_windows();
    void status_line_data();
    void status_line();
    void rtss_aids_data();
    void rtss_aids();
    void extremes_follow_the_game();
    void widgets_show_the_view();
    void soc_and_igpu_come_and_go();
    void language_and_palette_switch();
    void download_link_goes_through_shell_open();
    void probe_aids_data();
    void probe_aids();
    void installed_probe_help_folds_to_one_line();
    void probe_copy_buttons_data();
    void probe_copy_buttons();
    void lows_tooltip_data();
    void lows_tooltip();
    void gpu_asleep_data();
    void gpu_asleep();
    void values_fit_their_cards();
    void off_the_screen_the_latest_is_shown_when_back();
    void only_changed_widgets_repaint_data();
    void only_changed_widgets_repaint();
};

// ---- rings -------------------------------------------------------------------

void MetricsPanelTest::rings_data() {
    QTest::addColumn<HardwareSnapshot>("snap");
    QTest::addColumn<Ring>("ring");
    QTest::addColumn<RingView>("want");
    const ThemePalette p = dark();
    auto row = [](const char* name, HardwareSnapshot s, Ring r, RingView v) { QTest::newRow(name) << s << r << v; };
    auto view = [](std::string title, std::optional<double> value, std::string suffix, std::string color,
                   std::optional<std::string> override_text = std::nullopt, bool visible = true) {
        RingView v;
        v.title = std::move(title);
        v.value = value;
        v.suffix = std::move(suffix);
        v.color = std::move(color);
        v.text_override = std::move(override_text);
        v.visible = visible;
        return v;
    };
    HardwareSnapshot s;

    s = {};
    s.cpu_temp_c = 72.5;
    s.cpu_temp_source = "lhm";
    row("cpu temp warm, lhm source", s, Ring::CPU_TEMP,
        view("CPU Temp · LHM", 72.5, "°C", severity_color(0.528125)));  // 0.15 + 0.55 × 27.5 / 40
    s.cpu_temp_c = 105.0;
    s.cpu_temp_source = "acpi";
    row("cpu temp above critical", s, Ring::CPU_TEMP, view("CPU Temp · ACPI", 105.0, "°C", "#ef4444"));
    s.cpu_temp_c = 85.0;
    s.cpu_temp_source = "other";
    row("cpu temp at warning", s, Ring::CPU_TEMP, view("CPU Temp", 85.0, "°C", severity_color(0.7)));
    s.cpu_temp_c = 10000.0;
    row("absurd 10000 C", s, Ring::CPU_TEMP, view("CPU Temp", 10000.0, "°C", "#ef4444"));
    s.cpu_temp_c = 0.0;
    row("zero C", s, Ring::CPU_TEMP, view("CPU Temp", 0.0, "°C", severity_color(0.05)));
    s.cpu_temp_c = NaN;
    row("NaN C", s, Ring::CPU_TEMP, view("CPU Temp", std::nullopt, "°C", "#3b82f6"));
    s.cpu_temp_c = std::nullopt;
    s.cpu_temp_needs_kernel = true;
    row("kernel override", s, Ring::CPU_TEMP, view("CPU Temp", std::nullopt, "°C", "#3b82f6", "MSR"));
    s.cpu_temp_needs_admin = true;
    row("admin override", s, Ring::CPU_TEMP, view("CPU Temp", std::nullopt, "°C", "#3b82f6", "Admin"));

    s = {};
    s.cpu_load_pct = 50.0;
    row("cpu load 50", s, Ring::CPU_LOAD, view("CPU Load", 50.0, "%", severity_color(0.555)));  // "about 0.555"
    s.ram_usage_pct = 100.0;
    row("ram full", s, Ring::RAM, view("RAM", 100.0, "%", "#ef4444"));
    s.gpu_load_pct = -INF;
    row("gpu load -inf", s, Ring::GPU_LOAD, view("GPU Load", std::nullopt, "%", "#3b82f6"));
    s.gpu_temp_c = 90.0;
    row("gpu temp with own thresholds", s, Ring::GPU_TEMP, view("GPU Temp", 90.0, "°C", severity_color(0.85)));

    s = {};
    s.vram_used_mb = 8320.0;
    s.vram_total_mb = 8000.0;
    row("vram over 100 stays unclamped in text", s, Ring::VRAM, view("VRAM", 104.0, "", "#ef4444", "104%"));
    s.vram_used_mb = 0.0;
    row("vram zero", s, Ring::VRAM, view("VRAM", 0.0, "", "#3b82f6", "0%"));
    s.vram_total_mb = 0.0;
    row("vram total zero", s, Ring::VRAM, view("VRAM", std::nullopt, "", "#3b82f6"));

    s = {};
    s.disk_read_mb_s = 150.0;
    row("disk read only", s, Ring::DISK, view("Disk MB/s", 75.0, "", "#ef4444", "150"));
    s.disk_write_mb_s = 0.0;
    s.disk_read_mb_s = 0.0;
    row("disk zero", s, Ring::DISK, view("Disk MB/s", 0.0, "", "#3b82f6", "0"));
    s.disk_read_mb_s = -3.0;
    s.disk_write_mb_s = std::nullopt;
    row("disk negative", s, Ring::DISK, view("Disk", std::nullopt, "", "#3b82f6"));

    s = {};
    s.ping_ms = 130.0;
    row("ping 130", s, Ring::PING, view("Ping", 86.66666666666667, "", "#ef4444", "130"));
    s.ping_ms = 30.0;
    row("ping 30", s, Ring::PING, view("Ping", 20.0, "", severity_color(0.325), "30"));
    s.ping_ms = 80.0;
    row("ping 80", s, Ring::PING, view("Ping", 53.333333333333336, "", severity_color(0.7), "80"));
    s.ping_ms = 400.0;
    row("ping fills at 150", s, Ring::PING, view("Ping", 100.0, "", "#ef4444", "400"));

    s = {};
    s.cpu_soc_temp_c = 60.0;
    row("soc shown", s, Ring::SOC_TEMP,
        view("SoC Temp", 60.0, "°C", severity_color(0.35625)));  // 0.15 + 0.55 × 15 / 40
    row("igpu hidden", s, Ring::IGPU_TEMP, view("iGPU Temp", std::nullopt, "°C", "#3b82f6", std::nullopt, false));
}

void MetricsPanelTest::rings() {
    QFETCH(HardwareSnapshot, snap);
    QFETCH(Ring, ring);
    QFETCH(RingView, want);
    DashboardState state;
    const auto v = compute_dashboard_view(snap, {}, dark(), "en", state, WINDOWS_WITH_RTSS);
    const RingView& got = v.ring(ring);
    QCOMPARE(got.title, want.title);
    QCOMPARE(got.value.has_value(), want.value.has_value());
    if (want.value) QVERIFY2(std::abs(*got.value - *want.value) < 1e-9, std::to_string(*got.value).c_str());
    QCOMPARE(got.suffix, want.suffix);
    QCOMPARE(got.color, want.color);
    QCOMPARE(got.text_override, want.text_override);
    QCOMPARE(got.visible, want.visible);
}

// ---- cards -------------------------------------------------------------------

void MetricsPanelTest::cards_data() {
    QTest::addColumn<HardwareSnapshot>("snap");
    QTest::addColumn<double>("ft_warn");
    QTest::addColumn<Card>("card");
    QTest::addColumn<CardView>("want");
    const ThemePalette p = dark();
    auto row = [](const char* name, HardwareSnapshot s, Card c, CardView v, double ft_warn = 33.0) {
        QTest::newRow(name) << s << ft_warn << c << v;
    };
    auto card = [](std::string main, std::string sub = "", std::string color = "", std::string border = "",
                   std::string low = "", std::string low_color = "") {
        return CardView{std::move(main),
                        std::move(sub),
                        std::move(color),
                        std::move(border),
                        std::move(low),
                        std::move(low_color),
                        ""};
    };
    HardwareSnapshot s;

    s = playing();
    s.fps = 143.96;
    row("fps via rtss", s, Card::FPS, card("144.0", "via RTSS", "", "", "min 144", p.warning));
    s.fps_source = FpsSource::PRESENTMON;
    s.fps = 0.0;
    row("fps zero keeps no minimum", s, Card::FPS, card("0.0", "via PresentMon"));
    s.fps = 1e9;
    row("fps absurd", s, Card::FPS, card("1000000000.0", "via PresentMon", "", "", "min 1000000000", p.warning));
    s.fps = NaN;
    row("fps NaN", s, Card::FPS, card("—", "via PresentMon"));
    s.fps = -60.0;
    row("fps negative", s, Card::FPS, card("—", "via PresentMon"));

    s = playing();
    s.frametime_ms = 16.67;
    row("frametime below warning", s, Card::FRAMETIME,
        card("16.67 ms", "", severity_color(0.379), "", "max 16.67 ms", p.warning));  // "about 0.379"
    s.frametime_ms = 33.0;
    row("frametime at warning", s, Card::FRAMETIME,
        card("33.00 ms", "", severity_color(0.75), "", "max 33.00 ms", p.critical));
    s.frametime_ms = 44.0;
    row("frametime 4/3 of warning", s, Card::FRAMETIME,
        card("44.00 ms", "", "#ef4444", "", "max 44.00 ms", p.critical));
    s.frametime_ms = 20.0;
    row("frametime threshold passed in", s, Card::FRAMETIME,
        card("20.00 ms", "", severity_color(0.75), "", "max 20.00 ms", p.critical), 20.0);
    s.frametime_ms = 0.1;
    row("frametime tiny floors at 0.05", s, Card::FRAMETIME,
        card("0.10 ms", "", severity_color(0.05), "", "max 0.10 ms", p.warning));
    s.frametime_ms = std::nullopt;
    row("frametime absent", s, Card::FRAMETIME, card("—", "", severity_color(0.15)));

    s = playing();
    s.fps = 120.0;
    s.fps_1pct = 60.0;
    row("lows one value", s, Card::LOWS,
        card("60 / —", "Estimate (~2 Hz samples), not CapFrameX", severity_color(0.5)));
    s.fps_01pct = 45.4;
    row("lows both values", s, Card::LOWS,
        card("60 / 45", "Estimate (~2 Hz samples), not CapFrameX", severity_color(0.5)));
    s.fps_1pct = 119.0;
    row("lows near fps clamp to 0.1", s, Card::LOWS,
        card("119 / 45", "Estimate (~2 Hz samples), not CapFrameX", severity_color(0.1)));
    s.fps_1pct = std::nullopt;
    row("lows only 0.1 percent", s, Card::LOWS,
        card("— / 45", "Estimate (~2 Hz samples), not CapFrameX", severity_color(0.2)));
    s.fps_01pct = std::nullopt;
    row("lows absent", s, Card::LOWS, card("—", "Estimate (~2 Hz samples), not CapFrameX"));

    s = playing();
    s.packet_loss_pct = 0.0;
    row("loss zero", s, Card::PACKET_LOSS, card("0.0%", "", "#3b82f6", "", "max 0.0%", p.warning));
    s.packet_loss_pct = 3.0;
    row("loss three", s, Card::PACKET_LOSS, card("3.0%", "", severity_color(0.375), "", "max 3.0%", p.critical));
    s.packet_loss_pct = 12.0;
    row("loss beyond 8", s, Card::PACKET_LOSS, card("12.0%", "", "#ef4444", "", "max 12.0%", p.critical));
    s.packet_loss_pct = INF;
    row("loss inf", s, Card::PACKET_LOSS, card("—", "", severity_color(0.1)));

    s = playing();
    row("ethernet gigabit", s, Card::NETWORK,
        card("🔌 1000 Mbps", "Ethernet · link · OK for online", p.success, p.success));
    s.net_link_speed_mbps = 0.0;
    row("ethernet link zero", s, Card::NETWORK,
        card("🔌 —", "Ethernet · link · Not enough for online", p.critical, p.critical));
    s = playing();
    s.net_connection_type = "wifi";
    s.net_wifi_band_ghz = 5.8;
    s.net_theoretical_max_mbps = 1201.0;
    s.net_link_speed_mbps = 866.0;
    s.net_wifi_standard = "802.11ac";
    s.net_ssid = "HomeNet";
    row("wifi 5.8 with both speeds", s, Card::NETWORK,
        card("📶 1201 Mbps", "Wi-Fi · 5.8 GHz · 802.11ac · theoretical max · link 866 Mbps · HomeNet · OK for online",
             p.success, p.success));
    s.net_theoretical_max_mbps = std::nullopt;
    s.net_wifi_band_ghz = 2.4;
    s.net_link_speed_mbps = 6.5;
    s.net_wifi_standard.clear();
    s.net_ssid = "Cafe\nFree";
    row("wifi 2.4 slow link", s, Card::NETWORK,
        card("📶 6.5 Mbps", "Wi-Fi · 2.4 GHz · link · Cafe Free · Not enough for online", p.critical, p.critical));
    s.net_link_speed_mbps = 72.0;
    s.net_wifi_band_ghz = 2.4;
    s.net_ssid.clear();
    row("wifi 2.4 limited", s, Card::NETWORK,
        card("📶 72 Mbps", "Wi-Fi · 2.4 GHz · link · Limited for online", p.warning, p.warning));
    s.net_wifi_band_ghz = 6.0;
    s.net_link_speed_mbps = 2400.0;
    row("wifi 6 GHz", s, Card::NETWORK,
        card("📶 2400 Mbps", "Wi-Fi · 6 GHz · link · OK for online", p.success, p.success));
    s.net_connected = false;
    row("wifi disconnected", s, Card::NETWORK, card("⚠ Disconnected", "Not enough for online", p.critical, p.critical));

    s = playing();
    row("game with pid in game", s, Card::GAME, card("game.exe", "In game · PID 4242"));
    s.fps_ok = false;
    row("game not rendering", s, Card::GAME, card("game.exe", "PID 4242"));
    s.process_pid = 0;
    s.fps_ok = true;
    row("game without pid", s, Card::GAME, card("game.exe", "In game"));
    s.process_name = "<b>evil</b>\x07\n.exe";
    s.fps_ok = false;
    row("game name with markup and controls", s, Card::GAME, card("<b>evil</b>  .exe"));

    s = playing();
    s.top_processes = "  chrome.exe 12%; steam.exe 3%\n";
    row("background cpu trimmed", s, Card::BG_CPU, card("chrome.exe 12%; steam.exe 3%"));
    s.top_processes = " \t ";
    row("background cpu blank", s, Card::BG_CPU, card("—"));
}

void MetricsPanelTest::cards() {
    QFETCH(HardwareSnapshot, snap);
    QFETCH(double, ft_warn);
    QFETCH(Card, card);
    QFETCH(CardView, want);
    DashboardState state;
    DashboardThresholds th;
    th.ft_warn = ft_warn;
    const auto v = compute_dashboard_view(snap, th, dark(), "en", state, WINDOWS_WITH_RTSS);
    const CardView& got = v.card(card);
    QCOMPARE(got.main, want.main);
    QCOMPARE(got.sub, want.sub);
    QCOMPARE(got.color, want.color);
    QCOMPARE(got.border_color, want.border_color);
    QCOMPARE(got.low_text, want.low_text);
    QCOMPARE(got.low_color, want.low_color);
}

void MetricsPanelTest::cpu_caption_names_the_kernel_sensors_off_windows() {
    HardwareSnapshot s;
    s.cpu_temp_c = 63.0;
    s.cpu_temp_source = "lhm";  // the collector's sensor tree: the library on Windows, hwmon on Linux
    DashboardState linux_state, windows_state;
    const auto on_linux = compute_dashboard_view(s, {}, dark(), "en", linux_state, DashboardPlatform{false, false});
    const auto on_windows = compute_dashboard_view(s, {}, dark(), "en", windows_state, WINDOWS_WITH_RTSS);
    QCOMPARE(on_linux.ring(Ring::CPU_TEMP).title, std::string("CPU Temp · hwmon"));
    QCOMPARE(on_windows.ring(Ring::CPU_TEMP).title, std::string("CPU Temp · LHM"));
    s.cpu_temp_source = "acpi";
    DashboardState acpi_state;
    QCOMPARE(compute_dashboard_view(s, {}, dark(), "en", acpi_state, DashboardPlatform{false, false})
                 .ring(Ring::CPU_TEMP)
                 .title,
             std::string("CPU Temp · ACPI"));
}

void MetricsPanelTest::all_absent_renders_dashes() {
    HardwareSnapshot s;  // every value absent, sensors offline
    DashboardState state;
    const ThemePalette p = dark();
    const auto v = compute_dashboard_view(s, {}, p, "en", state, DashboardPlatform{true, false});
    for (std::size_t i = 0; i < RING_COUNT; ++i) {
        QVERIFY(!v.rings[i].value);
        QVERIFY(!v.rings[i].text_override);
    }
    QVERIFY(!v.ring(Ring::SOC_TEMP).visible);
    QVERIFY(!v.ring(Ring::IGPU_TEMP).visible);
    QCOMPARE(v.ring(Ring::DISK).title, std::string("Disk"));
    for (Card c : {Card::FPS, Card::FRAMETIME, Card::LOWS, Card::PACKET_LOSS, Card::GAME, Card::BG_CPU}) {
        QCOMPARE(v.card(c).main, std::string("—"));
        QCOMPARE(v.card(c).low_text, std::string());
    }
    QCOMPARE(v.card(Card::NETWORK).main, std::string("⚠ Disconnected"));
    QCOMPARE(v.card(Card::NETWORK).color, p.critical);
    QCOMPARE(v.card(Card::NETWORK).border_color, p.critical);
    QCOMPARE(v.status_text, std::string("Sensors offline"));
    QCOMPARE(v.dot_color, p.critical);
}

// ---- status and RTSS aids -------------------------------------------------------

void MetricsPanelTest::status_line_data() {
    QTest::addColumn<HardwareSnapshot>("snap");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("dot");
    const ThemePalette p = dark();
    auto row = [&](const char* name, ConnectionStatus st, bool admin, bool kernel, bool fps_ok, FpsSource src,
                   const char* text, const std::string& dot) {
        HardwareSnapshot s;
        s.status = st;
        s.cpu_temp_needs_admin = admin;
        s.cpu_temp_needs_kernel = kernel;
        s.fps_ok = fps_ok;
        s.fps_source = src;
        QTest::newRow(name) << s << QString::fromUtf8(text) << QString::fromStdString(dot);
    };
    row("connected", ConnectionStatus::CONNECTED, false, false, false, FpsSource::NONE, "Connected", p.success);
    row("connected via rtss", ConnectionStatus::CONNECTED, false, false, true, FpsSource::RTSS, "Connected · via RTSS",
        p.success);
    row("need admin", ConnectionStatus::NEED_ADMIN, false, false, false, FpsSource::NONE,
        "PresentMon needs Admin — use RTSS in competitive play", p.critical);
    row("sensors offline with admin hint", ConnectionStatus::SENSORS_OFFLINE, true, false, false, FpsSource::NONE,
        "Sensors offline · CPU temp optional Admin", p.warning);
    row("fps offline", ConnectionStatus::FPS_OFFLINE, false, false, false, FpsSource::NONE,
        "No FPS — RivaTuner Statistics Server (RTSS) required", p.warning);
    row("no game", ConnectionStatus::NO_GAME, false, false, false, FpsSource::NONE, "No game frames (RTSS)", p.warning);
    row("partial kernel hint presentmon", ConnectionStatus::PARTIAL, false, true, true, FpsSource::PRESENTMON,
        "Partial · Enable LHM kernel in Safe path for CPU package temp · via PresentMon", p.warning);
    row("admin hint wins over kernel", ConnectionStatus::CONNECTED, true, true, false, FpsSource::NONE,
        "Connected · CPU temp optional Admin", p.warning);
}

void MetricsPanelTest::status_line() {
    QFETCH(HardwareSnapshot, snap);
    QFETCH(QString, text);
    QFETCH(QString, dot);
    MetricsPanel panel(nullptr, dark(), "en", {}, windows_hooks(true));
    panel.update_snapshot(snap);
    QCOMPARE(panel.status_label()->text(), text);
    QVERIFY2(panel.status_dot()->styleSheet().contains(dot), qPrintable(panel.status_dot()->styleSheet()));
}

void MetricsPanelTest::rtss_aids_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<HardwareSnapshot>("snap");
    QTest::addColumn<bool>("button");
    QTest::addColumn<bool>("help");
    auto snap = [](ConnectionStatus st, bool fps_ok, FpsSource src, bool online) {
        HardwareSnapshot s;
        s.status = st;
        s.fps_ok = fps_ok;
        s.fps_source = src;
        s.rtss_online = online;
        return s;
    };
    QTest::newRow("missing, no frames") << false << snap(ConnectionStatus::CONNECTED, false, FpsSource::NONE, false)
                                        << false << true;
    QTest::newRow("missing, presentmon frames but partial")
        << false << snap(ConnectionStatus::PARTIAL, true, FpsSource::PRESENTMON, false) << false << true;
    QTest::newRow("missing, presentmon frames need admin")
        << false << snap(ConnectionStatus::NEED_ADMIN, true, FpsSource::PRESENTMON, false) << false << true;
    QTest::newRow("missing, presentmon frames connected")
        << false << snap(ConnectionStatus::CONNECTED, true, FpsSource::PRESENTMON, false) << false << false;
    QTest::newRow("installed, not running")
        << true << snap(ConnectionStatus::FPS_OFFLINE, false, FpsSource::NONE, false) << true << false;
    QTest::newRow("installed, running without frames")
        << true << snap(ConnectionStatus::NO_GAME, false, FpsSource::NONE, true) << false << false;
    QTest::newRow("installed, frames from rtss")
        << true << snap(ConnectionStatus::CONNECTED, true, FpsSource::RTSS, false) << false << false;
    QTest::newRow("installed, presentmon frames, rtss down")
        << true << snap(ConnectionStatus::CONNECTED, true, FpsSource::PRESENTMON, false) << true << false;
}

void MetricsPanelTest::rtss_aids() {
    QFETCH(bool, installed);
    QFETCH(HardwareSnapshot, snap);
    QFETCH(bool, button);
    QFETCH(bool, help);
    int clicks = 0;
    MetricsPanel panel(
        nullptr, dark(), "en", [&clicks] { ++clicks; }, windows_hooks(installed));
    panel.show();
    panel.update_snapshot(snap);
    QCOMPARE(panel.rtss_button()->isVisible(), button);
    QCOMPARE(panel.rtss_help()->isVisible(), help);
    if (button) {
        QTest::mouseClick(panel.rtss_button(), Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }
    QVERIFY(panel.probe_help() == nullptr);  // Windows has RTSS, not the probe
    QCOMPARE(panel.description_label()->text(),
             QString("Sensors: LibreHardwareMonitor · FPS: RTSS/PresentMon · Network: continuous ping."));
    // Once RTSS runs with frames, both aids go away.
    HardwareSnapshot good;
    good.status = ConnectionStatus::CONNECTED;
    good.fps_ok = true;
    good.fps_source = FpsSource::RTSS;
    good.rtss_online = true;
    MetricsPanel later(nullptr, dark(), "en", {}, windows_hooks(true));
    later.show();
    later.update_snapshot(snap);
    later.update_snapshot(good);
    QVERIFY(!later.rtss_button()->isVisible());
    QVERIFY(!later.rtss_help()->isVisible());
}

// ---- per-game extremes -------------------------------------------------------------

void MetricsPanelTest::extremes_follow_the_game() {
    const ThemePalette p = dark();
    DashboardState state;
    auto at = [&](long long pid, const char* name, std::optional<double> fps, std::optional<double> ft,
                  std::optional<double> loss) {
        HardwareSnapshot s = playing();
        s.process_pid = pid;
        s.process_name = name ? std::optional<std::string>(name) : std::nullopt;
        s.fps = fps;
        s.frametime_ms = ft;
        s.packet_loss_pct = loss;
        return compute_dashboard_view(s, {}, p, "en", state, WINDOWS_WITH_RTSS);
    };
    auto v = at(10, "a.exe", 144.0, 6.9, 0.0);
    QCOMPARE(v.card(Card::FPS).low_text, std::string("min 144"));
    v = at(10, "a.exe", 90.0, 40.0, 1.0);
    QCOMPARE(v.card(Card::FPS).low_text, std::string("min 90"));
    QCOMPARE(v.card(Card::FPS).low_color, p.warning);
    QCOMPARE(v.card(Card::FRAMETIME).low_text, std::string("max 40.00 ms"));
    QCOMPARE(v.card(Card::FRAMETIME).low_color, p.critical);
    v = at(10, "a.exe", 144.0, 7.0, 0.5);
    QCOMPARE(v.card(Card::FPS).low_text, std::string("min 90"));
    QCOMPARE(v.card(Card::FPS).low_color, p.critical);  // 90 < 0.7 × 144
    QCOMPARE(v.card(Card::PACKET_LOSS).low_text, std::string("max 1.0%"));
    // A new process id is a new game: its own values start the extremes.
    v = at(11, "a.exe", 120.0, 8.0, std::nullopt);
    QCOMPARE(v.card(Card::FPS).low_text, std::string("min 120"));
    QCOMPARE(v.card(Card::FRAMETIME).low_text, std::string("max 8.00 ms"));
    QCOMPARE(v.card(Card::FRAMETIME).low_color, p.warning);
    QCOMPARE(v.card(Card::PACKET_LOSS).low_text, std::string());
    // No game ("0:") resets too, and so does coming back.
    v = at(0, nullptr, std::nullopt, std::nullopt, std::nullopt);
    QCOMPARE(state.extremes.game_key, std::string("0:"));
    QCOMPARE(v.card(Card::FPS).low_text, std::string());
    v = at(11, "a.exe", 60.0, std::nullopt, std::nullopt);
    QCOMPARE(v.card(Card::FPS).low_text, std::string("min 60"));
}

// ---- the widgets -------------------------------------------------------------------

void MetricsPanelTest::widgets_show_the_view() {
    const ThemePalette p = dark();
    MetricsPanel panel(nullptr, p, "en", {}, windows_hooks(false));
    HardwareSnapshot s = playing();
    s.cpu_temp_c = 72.5;
    s.disk_read_mb_s = 150.0;
    s.fps = 144.0;
    s.frametime_ms = 16.67;
    panel.update_snapshot(s);
    QCOMPARE(panel.ring(Ring::CPU_TEMP)->value_label()->text(), QString::fromUtf8("72°C"));
    QCOMPARE(panel.ring(Ring::DISK)->value_label()->text(), QStringLiteral("150"));
    QCOMPARE(panel.ring(Ring::DISK)->title_label()->text(), QStringLiteral("Disk MB/s"));
    QCOMPARE(panel.ring(Ring::DISK)->ring_color(), severity_color(1.0));
    QCOMPARE(panel.ring(Ring::GPU_TEMP)->value_label()->text(), QString::fromUtf8("—"));
    QCOMPARE(panel.card(Card::FPS)->value_label()->text(), QStringLiteral("144.0"));
    QCOMPARE(panel.card(Card::FPS)->low_label()->text(), QStringLiteral("min 144"));
    QCOMPARE(panel.card(Card::FRAMETIME)->value_label()->text(), QStringLiteral("16.67 ms"));
    QCOMPARE(panel.card(Card::NETWORK)->value_label()->text(), QString::fromUtf8("🔌 1000 Mbps"));
    // A markup-looking process name is shown as the text it is.
    s.process_name = "<b>x</b>";
    panel.update_snapshot(s);
    QCOMPARE(panel.card(Card::GAME)->value_label()->textFormat(), Qt::PlainText);
    QCOMPARE(panel.card(Card::GAME)->value_label()->text(), QStringLiteral("<b>x</b>"));
}

void MetricsPanelTest::soc_and_igpu_come_and_go() {
    MetricsPanel panel(nullptr, dark(), "en", {}, windows_hooks(true));
    panel.show();
    HardwareSnapshot s;
    panel.update_snapshot(s);
    QVERIFY(!panel.ring(Ring::SOC_TEMP)->isVisible());
    QVERIFY(!panel.ring(Ring::IGPU_TEMP)->isVisible());
    s.cpu_soc_temp_c = 55.0;
    s.igpu_temp_c = 61.0;
    panel.update_snapshot(s);
    QVERIFY(panel.ring(Ring::SOC_TEMP)->isVisible());
    QVERIFY(panel.ring(Ring::IGPU_TEMP)->isVisible());
    s.igpu_temp_c = NaN;
    panel.update_snapshot(s);
    QVERIFY(panel.ring(Ring::SOC_TEMP)->isVisible());
    QVERIFY(!panel.ring(Ring::IGPU_TEMP)->isVisible());
}

void MetricsPanelTest::language_and_palette_switch() {
    MetricsPanel panel(nullptr, dark(), "en", {}, windows_hooks(true));
    HardwareSnapshot s = playing();
    s.fps = 60.0;
    s.cpu_temp_c = 50.0;
    s.cpu_temp_source = "acpi";
    panel.update_snapshot(s);
    panel.update_language("pt");
    QCOMPARE(panel.card(Card::GAME)->title_label()->text(), QStringLiteral("Jogo / processo"));
    QCOMPARE(panel.ring(Ring::CPU_TEMP)->title_label()->text(), QString::fromUtf8("Temp. CPU · ACPI"));
    panel.update_snapshot(s);
    QCOMPARE(panel.status_label()->text(), QString::fromUtf8("Conectado · via RTSS"));
    QCOMPARE(panel.card(Card::FPS)->low_label()->text(), QString::fromUtf8("mín. 60"));
    const ThemePalette light = resolve_palette("light");
    panel.configure_palette(light);
    panel.update_snapshot(s);
    QVERIFY(panel.status_dot()->styleSheet().contains(QString::fromStdString(light.success)));
    QCOMPARE(panel.card(Card::NETWORK)->value_color(), light.success);
}

void MetricsPanelTest::download_link_goes_through_shell_open() {
    std::vector<std::string> opened;
    MetricsPanel panel(nullptr, dark(), "en", {},
                       {[] { return false; },
                        [&opened](const std::string& t) {
                            opened.push_back(t);
                            return true;
                        },
                        [] { return true; },
                        {},
                        {}});
    panel.show();
    panel.update_snapshot(HardwareSnapshot{});
    QVERIFY(panel.rtss_help()->isVisible());
    QTest::mouseClick(panel.rtss_download_link(), Qt::LeftButton);
    QCOMPARE(opened.size(), std::size_t(1));
    QCOMPARE(opened[0], std::string(velmora::i18n::t("en", "rtss_download_url")));
}

// ---- the frame probe's aids (Linux) --------------------------------------------

void MetricsPanelTest::probe_aids_data() {
    QTest::addColumn<HardwareSnapshot>("snap");
    QTest::addColumn<bool>("help");
    QTest::addColumn<QString>("status");
    auto snap = [](ConnectionStatus st, bool fps_ok, FpsSource src) {
        HardwareSnapshot s;
        s.status = st;
        s.fps_ok = fps_ok;
        s.fps_source = src;
        return s;
    };
    QTest::newRow("no frames at all") << snap(ConnectionStatus::FPS_OFFLINE, false, FpsSource::NONE) << true
                                      << "No FPS — start the game with Velmora's probe (VELMORA_FRAMES=1)";
    QTest::newRow("probe ring, no game frames")
        << snap(ConnectionStatus::NO_GAME, false, FpsSource::NONE) << true << "No game frames (probe)";
    QTest::newRow("sensors offline, no frames")
        << snap(ConnectionStatus::SENSORS_OFFLINE, false, FpsSource::NONE) << true << "Sensors offline";
    QTest::newRow("frames from the probe")
        << snap(ConnectionStatus::CONNECTED, true, FpsSource::FRAME_PROBE) << false << "Connected · via Velmora probe";
    QTest::newRow("partial, frames from the probe")
        << snap(ConnectionStatus::PARTIAL, true, FpsSource::FRAME_PROBE) << false << "Partial · via Velmora probe";
}

void MetricsPanelTest::probe_aids() {
    QFETCH(HardwareSnapshot, snap);
    QFETCH(bool, help);
    QFETCH(QString, status);
    MetricsPanel panel(nullptr, dark(), "en", {},
                       linux_hooks(std::filesystem::path("/opt/velmora/libvelmora_probe.so")));
    panel.show();
    QVERIFY(panel.probe_help() != nullptr);
    panel.update_snapshot(snap);
    QCOMPARE(panel.probe_help()->isVisible(), help);
    QCOMPARE(panel.probe_help_shown(), help);
    QCOMPARE(panel.status_label()->text(), status);
    QCOMPARE(panel.description_label()->text(),
             QString("Sensors: kernel hwmon · FPS: Velmora's frame probe · Network: continuous ping."));
    // No RTSS off Windows: neither of its aids, whatever the snapshot says.
    QVERIFY(!panel.rtss_button()->isVisible());
    QVERIFY(!panel.rtss_help()->isVisible());
    // Frames from the probe take the help away; losing them brings it back.
    HardwareSnapshot playing_probe = snap;
    playing_probe.status = ConnectionStatus::CONNECTED;
    playing_probe.fps_ok = true;
    playing_probe.fps_source = FpsSource::FRAME_PROBE;
    panel.update_snapshot(playing_probe);
    QVERIFY(!panel.probe_help()->isVisible());
    QCOMPARE(panel.card(Card::FPS)->sub_label()->text(), QString("via Velmora probe"));
    HardwareSnapshot gone;
    gone.status = ConnectionStatus::FPS_OFFLINE;
    panel.update_snapshot(gone);
    QVERIFY(panel.probe_help()->isVisible());
}

void MetricsPanelTest::installed_probe_help_folds_to_one_line() {
    MetricsPanel panel(nullptr, dark(), "en", {},
                       linux_hooks(std::filesystem::path("/opt/velmora/libvelmora_probe.so"), true));
    panel.resize(560, 600);
    panel.show();
    HardwareSnapshot none;
    none.status = ConnectionStatus::FPS_OFFLINE;
    panel.update_snapshot(none);
    QVERIFY(panel.probe_help()->isVisible());
    QVERIFY(panel.probe_fold() != nullptr);
    QCOMPARE(panel.probe_fold()->text(), QString("No probe frames — how to start a game with it ▸"));
    // One line: the set-up hint and the launch lines wait behind it.
    QVERIFY(!panel.probe_steam_line()->isVisible() && !panel.probe_gl_line()->isVisible());
    QVERIFY(panel.probe_help()->sizeHint().height() < 2 * panel.probe_fold()->sizeHint().height() + 8);
    QTest::mouseClick(panel.probe_fold(), Qt::LeftButton);
    QVERIFY(panel.probe_steam_line()->isVisible() && panel.probe_gl_line()->isVisible());
    QCOMPARE(panel.probe_fold()->text(), QString("Hide how to start a game with the probe ▾"));
    QTest::mouseClick(panel.probe_fold(), Qt::LeftButton);
    QVERIFY(!panel.probe_steam_line()->isVisible());
    // Not installed yet: the whole help, with the one-time set-up line, and no fold.
    MetricsPanel fresh(nullptr, dark(), "en", {}, linux_hooks(std::nullopt, false));
    QVERIFY(fresh.probe_fold() == nullptr);
}

void MetricsPanelTest::probe_copy_buttons_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<std::optional<std::filesystem::path>>("lib");
    QTest::addColumn<QString>("gl_line");
    QTest::addColumn<QString>("button");
    const std::optional<std::filesystem::path> shipped = std::filesystem::path("/opt/velmora bin/libvelmora_probe.so");
    QTest::newRow("en, library beside the program")
        << "en" << shipped << R"(LD_PRELOAD="$LD_PRELOAD:/opt/velmora bin/libvelmora_probe.so" %command%)"
        << "Copy";
    QTest::newRow("pt, library beside the program")
        << "pt" << shipped << R"(LD_PRELOAD="$LD_PRELOAD:/opt/velmora bin/libvelmora_probe.so" %command%)"
        << "Copiar";
    const std::string deep = "/nonexistent/player/" + std::string(160, 'd') + "/libvelmora_probe.so";
    QTest::newRow("a path longer than the panel")
        << "en" << std::optional<std::filesystem::path>(deep)
        << QString::fromStdString("LD_PRELOAD=\"$LD_PRELOAD:" + deep + "\" %command%") << "Copy";
    QTest::newRow("library not found: its file name")
        << "en" << std::optional<std::filesystem::path>() << R"(LD_PRELOAD="$LD_PRELOAD:libvelmora_probe.so" %command%)"
        << "Copy";
}

void MetricsPanelTest::probe_copy_buttons() {
    QFETCH(QString, lang);
    QFETCH(std::optional<std::filesystem::path>, lib);
    QFETCH(QString, gl_line);
    QFETCH(QString, button);
    MetricsPanel panel(nullptr, dark(), lang.toStdString(), {}, linux_hooks(lib));
    panel.resize(1100, 800);
    panel.show();
    panel.update_snapshot(HardwareSnapshot{});
    QCoreApplication::processEvents();
    QVERIFY(panel.probe_help()->isVisible());
    QCOMPARE(panel.probe_steam_copy()->text(), button);
    QCOMPARE(panel.probe_gl_line()->toolTip(), gl_line);
    // Shown whole where it fits, else shortened in the middle.
    const QString shown = panel.probe_gl_line()->text();
    QVERIFY2(shown == gl_line ||
                 (shown.startsWith("LD_PRELOAD=") && shown.endsWith("%command%") && shown.contains(QChar(0x2026))),
             qPrintable(shown));
    QCOMPARE(shown == gl_line, gl_line.size() < 80);  // 1100 px hold the short lines, not the deep path
    QClipboard* clip = QGuiApplication::clipboard();
    clip->setText("something else");
    QTest::mouseClick(panel.probe_steam_copy(), Qt::LeftButton);
    QCOMPARE(clip->text(), QString("VELMORA_FRAMES=1 %command%"));
    QTest::mouseClick(panel.probe_gl_copy(), Qt::LeftButton);
    QCOMPARE(clip->text(), gl_line);
    // The other language relabels the block; the lines copy the same.
    panel.update_language(lang == "en" ? "pt" : "en");
    QCOMPARE(panel.probe_steam_copy()->text(), QString(lang == "en" ? "Copiar" : "Copy"));
    QTest::mouseClick(panel.probe_steam_copy(), Qt::LeftButton);
    QCOMPARE(clip->text(), QString("VELMORA_FRAMES=1 %command%"));
}

// ---- per-frame lows in the lows card's tooltip --------------------------------------

void MetricsPanelTest::lows_tooltip_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<HardwareSnapshot>("snap");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<QString>("value");    // the card's value: per frame where it exists
    QTest::addColumn<QString>("sub_key");  // which figure the card shows
    HardwareSnapshot s = playing();
    s.fps_source = FpsSource::FRAME_PROBE;
    s.fps = 143.6;
    s.fps_1pct = 120.0;  // the per-poll estimate: the card's value
    s.fps_01pct = 110.0;
    s.lows_60s = {99.6, 60.2, 88.4, 45.5, 8600};
    s.lows_session = {101.0, 6.7, 72.3, 6.67, 25000};
    QTest::newRow("en, both periods")
        << "en" << s
        << "Per-frame lows\n"
           "Last 60 s: 1% 100 / 0.1% 60 (percentile) · 88 / 46 (average of the slowest) · "
           "8600 frames\n"
           "Session: 1% 101 / 0.1% 7 (percentile) · 72 / 7 (average of the slowest) · "
           "25000 frames"
        << "100 / 60"
        << "fps_lows_sub_exact";
    QTest::newRow("pt, both periods")
        << "pt" << s
        << "Lows quadro a quadro\n"
           "Últimos 60 s: 1% 100 / 0,1% 60 (percentil) · 88 / 46 (média dos mais lentos) · "
           "8600 quadros\n"
           "Sessão: 1% 101 / 0,1% 7 (percentil) · 72 / 7 (média dos mais lentos) · "
           "25000 quadros"
        << "100 / 60"
        << "fps_lows_sub_exact";
    HardwareSnapshot partial = s;
    partial.lows_60s = {99.6, std::nullopt, 88.4, std::nullopt, 150};
    partial.lows_session = {};
    QTest::newRow("too few frames for the 0.1 % figures, no session yet")
        << "en" << partial
        << "Per-frame lows\nLast 60 s: 1% 100 / 0.1% — (percentile) · 88 / — (average of the slowest) · 150 frames"
        << "100 / —"
        << "fps_lows_sub_exact";
    HardwareSnapshot none = s;
    none.lows_60s = {};
    none.lows_session = {};
    QTest::newRow("no per-frame source: no tooltip, the estimate") << "en" << none << ""
                                                                   << "120 / 110"
                                                                   << "fps_lows_sub";
    HardwareSnapshot hostile = s;
    hostile.lows_60s = {NaN, -3.0, INF, std::nullopt, 10};
    hostile.lows_session = {};
    QTest::newRow("values no source can give show dashes")
        << "en" << hostile
        << "Per-frame lows\nLast 60 s: 1% — / 0.1% — (percentile) · — / — (average of the slowest) · 10 frames"
        << "120 / 110"
        << "fps_lows_sub";
}

void MetricsPanelTest::lows_tooltip() {
    QFETCH(QString, lang);
    QFETCH(HardwareSnapshot, snap);
    QFETCH(QString, tooltip);
    QFETCH(QString, value);
    QFETCH(QString, sub_key);
    MetricsPanel panel(nullptr, dark(), lang.toStdString(), {}, linux_hooks(std::nullopt));
    panel.update_snapshot(snap);
    QCOMPARE(panel.card(Card::LOWS)->toolTip(), tooltip);
    QCOMPARE(panel.card(Card::LOWS)->value_label()->text(), value);
    QCOMPARE(panel.card(Card::LOWS)->sub_label()->text(),
             QString::fromStdString(velmora::i18n::t(lang.toStdString(), sub_key.toStdString())));
}

// ---- the discrete GPU asleep ---------------------------------------------------------

void MetricsPanelTest::gpu_asleep_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("asleep");
    QTest::addColumn<QString>("text");
    QTest::newRow("en asleep") << "en" << true << "Asleep";
    QTest::newRow("pt asleep") << "pt" << true << "Repouso";
    QTest::newRow("awake without values shows the dash") << "en" << false << "—";
}

void MetricsPanelTest::gpu_asleep() {
    QFETCH(QString, lang);
    QFETCH(bool, asleep);
    QFETCH(QString, text);
    HardwareSnapshot s = playing();
    s.gpu_asleep = asleep;  // the collector leaves the GPU values absent while it sleeps
    s.cpu_temp_c = 61.0;
    MetricsPanel panel(nullptr, dark(), lang.toStdString(), {}, windows_hooks(true));
    panel.update_snapshot(s);
    for (Ring r : {Ring::GPU_TEMP, Ring::GPU_LOAD}) {
        QCOMPARE(panel.ring(r)->value_label()->text(), text);
        QCOMPARE(panel.ring(r)->toolTip().isEmpty(), !asleep);
    }
    QCOMPARE(panel.ring(Ring::CPU_TEMP)->value_label()->text(), QString("61°C"));
    QVERIFY(panel.ring(Ring::CPU_TEMP)->toolTip().isEmpty());
    // Waking up with values: the numbers come back and the note goes.
    s.gpu_asleep = false;
    s.gpu_temp_c = 48.0;
    s.gpu_load_pct = 30.0;
    panel.update_snapshot(s);
    QCOMPARE(panel.ring(Ring::GPU_TEMP)->value_label()->text(), QString("48°C"));
    QCOMPARE(panel.ring(Ring::GPU_LOAD)->value_label()->text(), QString("30%"));
    QVERIFY(panel.ring(Ring::GPU_TEMP)->toolTip().isEmpty());
}

// ---- narrow windows ----------------------------------------------------------------

void MetricsPanelTest::values_fit_their_cards() {
    MetricsPanel panel(nullptr, dark(), "pt", {}, windows_hooks(true));
    HardwareSnapshot s = playing();
    s.frametime_ms = 1234.56;  // a long freeze
    s.gpu_asleep = true;
    const int design_pt = panel.card(Card::FRAMETIME)->value_label()->font().pointSize();
    panel.update_snapshot(s);
    auto fits = [](QLabel* l) {
        return QFontMetrics(l->font()).horizontalAdvance(l->text()) <= l->contentsRect().width();
    };
    QLabel* ft = panel.card(Card::FRAMETIME)->value_label();
    QLabel* gpu = panel.ring(Ring::GPU_TEMP)->value_label();
    // The window's minimum leaves the panel about 440 px.
    panel.resize(440, 900);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QCoreApplication::processEvents();
    QCOMPARE(ft->text(), QString("1234.56 ms"));
    QVERIFY2(fits(ft), qPrintable(QString("%1 pt in %2 px").arg(ft->font().pointSize()).arg(ft->width())));
    QVERIFY(ft->font().pointSize() < design_pt);
    QCOMPARE(gpu->text(), QString("Repouso"));
    QVERIFY(fits(gpu));
    // With room again the value goes back to its own size.
    panel.resize(1400, 900);
    QCoreApplication::processEvents();
    QCOMPARE(ft->font().pointSize(), design_pt);
    QVERIFY(fits(ft));
    const int card_height = panel.card(Card::FRAMETIME)->sizeHint().height();
    // Narrow again: the width measured before at the design size still says it does not fit.
    panel.resize(440, 900);
    QCoreApplication::processEvents();
    QVERIFY(ft->font().pointSize() < design_pt);
    QVERIFY(fits(ft));
    // Set smaller, the figure keeps its line's height: nothing under the card moves.
    QCOMPARE(panel.card(Card::FRAMETIME)->sizeHint().height(), card_height);
    panel.resize(1400, 900);
    QCoreApplication::processEvents();
    QCOMPARE(ft->font().pointSize(), design_pt);
    QCOMPARE(panel.card(Card::FRAMETIME)->sizeHint().height(), card_height);
}

// Another page shown, or the window minimised: the widgets are left as they
// are, the game's extremes still follow every snapshot, and the latest one is
// shown once the panel is back.
void MetricsPanelTest::off_the_screen_the_latest_is_shown_when_back() {
    QWidget window;
    auto* panel = new MetricsPanel(&window, dark(), "en", {}, windows_hooks(true));
    window.resize(1200, 900);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QLabel* fps = panel->card(Card::FPS)->value_label();
    HardwareSnapshot s = playing();
    s.fps = 100.0;
    panel->update_snapshot(s);
    QCOMPARE(fps->text(), QString("100.0"));

    panel->hide();  // another page
    s.fps = 40.0;
    panel->update_snapshot(s);
    s.fps = 90.0;
    panel->update_snapshot(s);
    QCOMPARE(fps->text(), QString("100.0"));
    panel->show();
    QCOMPARE(fps->text(), QString("90.0"));
    QCOMPARE(panel->card(Card::FPS)->low_label()->text(), QString("min 40"));  // seen while off the screen

    window.showMinimized();
    s.fps = 70.0;
    panel->update_snapshot(s);
    QCOMPARE(fps->text(), QString("90.0"));
    window.showNormal();
    QTRY_COMPARE(fps->text(), QString("70.0"));
}

// ---- repaints -----------------------------------------------------------------------

namespace {

// Every paint event that reaches the panel or a widget inside it, with the
// painted region in the panel's coordinates.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget* panel) : panel_(panel) { qApp->installEventFilter(this); }
    ~PaintLog() override { qApp->removeEventFilter(this); }
    void clear() {
        painted_.clear();
        region_ = QRegion();
    }
    int count(const QWidget* w) const { return static_cast<int>(std::count(painted_.begin(), painted_.end(), w)); }
    bool any() const { return !painted_.empty(); }
    const QRegion& region() const { return region_; }
    // Painted widgets that are neither `w`, nor inside it, nor around it.
    QStringList outside(const QWidget* w) const {
        QStringList out;
        for (const QWidget* p : painted_)
            if (p != w && !w->isAncestorOf(p) && !p->isAncestorOf(w)) out << p->metaObject()->className();
        return out;
    }
    QStringList all() const {
        QStringList out;
        for (const QWidget* p : painted_) out << p->metaObject()->className();
        return out;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w == panel_ || panel_->isAncestorOf(w)) {
                painted_.push_back(w);
                region_ += static_cast<QPaintEvent*>(event)->region().translated(w->mapTo(panel_, QPoint(0, 0)));
            }
        }
        return false;
    }

private:
    QWidget* panel_;
    std::vector<const QWidget*> painted_;
    QRegion region_;
};

// A machine at rest (no game, so the live graph has nothing new), as the
// dashboard sees it between two polls.
HardwareSnapshot at_rest() {
    HardwareSnapshot s;
    s.status = ConnectionStatus::NO_GAME;
    s.sensors_ok = true;
    s.rtss_online = true;
    s.net_connection_type = "ethernet";
    s.net_connected = true;
    s.net_link_speed_mbps = 1000.0;
    s.cpu_temp_c = 52.0;
    s.cpu_load_pct = 12.0;
    s.ram_usage_pct = 41.0;
    s.gpu_temp_c = 44.0;
    s.gpu_load_pct = 3.0;
    s.ping_ms = 17.4;
    s.top_processes = "firefox 4.2%";
    return s;
}

}  // namespace

void MetricsPanelTest::only_changed_widgets_repaint_data() {
    QTest::addColumn<HardwareSnapshot>("changed");
    QTest::addColumn<bool>("is_ring");
    QTest::addColumn<int>("index");    // of the ring or card that shows the change
    QTest::addColumn<bool>("canvas");  // whether the ring's arc is redrawn
    HardwareSnapshot s = at_rest();
    s.cpu_load_pct = 57.0;
    QTest::newRow("cpu load: its arc and number") << s << true << int(Ring::CPU_LOAD) << true;
    s = at_rest();
    s.ram_usage_pct = 41.000001;  // the same arc and the same "41%"
    QTest::newRow("ram by a hair: nothing drawn differs") << s << true << -1 << false;
    s = at_rest();
    s.ping_ms = 17.2;  // still "17", the arc moves
    QTest::newRow("ping: its arc only") << s << true << int(Ring::PING) << true;
    s = at_rest();
    s.top_processes = "firefox 4.5%";
    QTest::newRow("background cpu: its card") << s << false << int(Card::BG_CPU) << false;
}

// A poll paints only the widgets whose own part of the view changed, within
// their own rectangles, never the whole dashboard.
void MetricsPanelTest::only_changed_widgets_repaint() {
    QFETCH(HardwareSnapshot, changed);
    QFETCH(bool, is_ring);
    QFETCH(int, index);
    QFETCH(bool, canvas);
    MetricsPanel panel(nullptr, dark(), "en", {}, windows_hooks(true));
    panel.resize(1100, 1600);  // every ring and card in view
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.update_snapshot(at_rest());
    PaintLog log(&panel);
    // Settled: the first layout passes are over once a tenth of a second goes by without a paint.
    for (int i = 0; i < 50; ++i) {
        log.clear();
        QTest::qWait(100);
        if (!log.any()) break;
    }
    QVERIFY2(!log.any(), qPrintable(log.all().join(", ")));

    panel.update_snapshot(at_rest());  // the same snapshot again
    QTest::qWait(100);                 // room for any repaint to happen
    QVERIFY2(!log.any(), qPrintable(log.all().join(", ")));

    panel.update_snapshot(changed);
    if (index < 0) {
        QTest::qWait(100);
        QVERIFY2(!log.any(), qPrintable(log.all().join(", ")));
        return;
    }
    QTRY_VERIFY(log.any());
    QTest::qWait(100);  // the whole of this poll's repaint
    QWidget* target = is_ring ? static_cast<QWidget*>(panel.ring(static_cast<Ring>(index)))
                              : static_cast<QWidget*>(panel.card(static_cast<Card>(index)));
    QVERIFY2(log.outside(target).isEmpty(), qPrintable(log.outside(target).join(", ")));
    const QRect target_rect(target->mapTo(&panel, QPoint(0, 0)), target->size());
    QVERIFY2(QRegion(target_rect).united(log.region()) == QRegion(target_rect), "painted beyond the widget");
    if (is_ring) {
        RingGauge* gauge = panel.ring(static_cast<Ring>(index));
        QCOMPARE(log.count(gauge->canvas()) > 0, canvas);
        // A number that reads the same is not drawn again.
        const bool text_changed = index == int(Ring::CPU_LOAD);
        QCOMPARE(log.count(gauge->value_label()) > 0, text_changed);
        QCOMPARE(log.count(gauge->title_label()), 0);
    } else {
        MetricCard* card = panel.card(static_cast<Card>(index));
        QVERIFY(log.count(card->value_label()) > 0);
        for (QLabel* l : {card->title_label(), card->sub_label(), card->low_label()}) QCOMPARE(log.count(l), 0);
    }
    // Once shown, the same snapshot again paints nothing.
    log.clear();
    panel.update_snapshot(changed);
    QTest::qWait(100);
    QVERIFY2(!log.any(), qPrintable(log.all().join(", ")));
}

QTEST_MAIN(MetricsPanelTest)
#include "metrics_panel_test.moc"
