// The network tools page driving the real speed test and ping test: HTTP
// against loopback servers, pings through a fake `ping` first on PATH, the
// ping test's time on a manual clock.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "session/launcher.hpp"
#include "common/clock.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "i18n/strings.hpp"
#include "platform/http_test_server.hpp"
#include "support/test_support.hpp"
#include "ui/pages/page_test_support.hpp"
#include "ui/pages/tools_panel.hpp"
#include "ui/theme.hpp"

using namespace velmora;
using namespace velmora::ui;
using velmora::ui::test::u8;

namespace {

namespace fs = std::filesystem;

// A `ping` that answers 12.5 ms for every host but "10.9.9.9", which it
// never reaches, and logs its command lines.
struct FakePingOnPath {
    velmora::test::TempDir dir;
    QByteArray old_path = qgetenv("PATH");
    FakePingOnPath() {
        velmora::test::write_file(dir / "ping",
                                  "#!/bin/sh\n"
                                  "echo \"$@\" >> \"$(dirname \"$0\")/calls.log\"\n"
                                  "for last; do :; done\n"
                                  "if [ \"$last\" = 10.9.9.9 ]; then echo 'Request timed out.'; exit 1; fi\n"
                                  "echo \"64 bytes from $last: icmp_seq=1 ttl=57 time=12.5 ms\"\n");
        fs::permissions(dir / "ping", fs::perms::owner_all);
        qputenv("PATH", QByteArray::fromStdString(dir.path().string()) + ":" + old_path);
    }
    ~FakePingOnPath() { qputenv("PATH", old_path); }
    QString calls() const { return QString::fromStdString(velmora::test::read_text(dir / "calls.log")); }
};

void serve_bytes(velmora::test::TestConnection& c, std::size_t bytes) {
    c.write(velmora::test::http_head(200, "OK", bytes) + std::string(bytes, 'd'));
}

struct Servers {
    velmora::test::LoopbackServer http;
    std::atomic<bool> release{false};
    Servers() {
        http.on("/200k",
                [](const velmora::test::TestRequest&, velmora::test::TestConnection& c) { serve_bytes(c, 200'000); });
        http.on("/up", [](const velmora::test::TestRequest& req, velmora::test::TestConnection& c) {
            c.write(velmora::test::http_response(200, "OK", "{\"received\":" + std::to_string(req.body.size()) + "}"));
        });
        http.on("/refuse", [](const velmora::test::TestRequest&, velmora::test::TestConnection& c) {
            c.write(velmora::test::http_response(403, "Forbidden", "no"));
        });
        http.on("/garbage", [](const velmora::test::TestRequest&, velmora::test::TestConnection& c) {
            c.write("\x01\x02 this is not HTTP at all \xff\xfe\r\n\r\n" + std::string(5000, '\x7f'));
        });
        http.on("/silent", [](const velmora::test::TestRequest&, velmora::test::TestConnection& c) { c.nap(30.0); });
        // A chunked body, 1 KiB every 10 ms until released (then 200 kB and
        // the end) or until the client gives up.
        http.on("/trickle", [this](const velmora::test::TestRequest&, velmora::test::TestConnection& c) {
            if (!c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n")) return;
            while (!release.load() && !c.stopping()) {
                if (!c.write(velmora::test::http_chunk(std::string(1024, 't')))) return;
                c.nap(0.01);
            }
            c.write(velmora::test::http_chunk(std::string(200'000, 't')) + velmora::test::http_chunk(""));
        });
        http.start();
    }
    network::SpeedTestServer at(const std::string& host, const std::string& path) { return {host, http.url(path), {}}; }
};

struct HistoryCall {
    std::string kind, source, text;
};

struct Page {
    std::vector<HistoryCall> calls;
    std::unique_ptr<ToolsPanel> panel;
    std::vector<int> speed_progress, ping_progress;
    common::ManualClock clock;
    explicit Page(const std::string& lang = "en") {
        panel = std::make_unique<ToolsPanel>(nullptr, resolve_palette("dark"), lang,
                                             [this](const std::string& k, const std::string& s, const std::string& t) {
                                                 calls.push_back({k, s, t});
                                             });
        QObject::connect(card("speedCard")->findChild<QProgressBar*>("progress"), &QProgressBar::valueChanged,
                         [this](int v) { speed_progress.push_back(v); });
        QObject::connect(card("pingCard")->findChild<QProgressBar*>("progress"), &QProgressBar::valueChanged,
                         [this](int v) { ping_progress.push_back(v); });
    }
    QWidget* card(const char* name) const { return panel->findChild<QWidget*>(name); }
    QString status(const char* c) const { return card(c)->findChild<QLabel*>("status")->text(); }
    QString result(const char* c) const { return card(c)->findChild<QPlainTextEdit*>("result")->toPlainText(); }
    int progress(const char* c) const { return card(c)->findChild<QProgressBar*>("progress")->value(); }
    QSlider* slider(const char* name) const { return panel->findChild<QSlider*>(name); }
    QString label(const char* name) const { return panel->findChild<QLabel*>(name)->text(); }
    // The ping test runs on the manual clock: each pause only moves it.
    void manual_ping_time() {
        ToolsEnvironment env;
        env.ping.clock = &clock;
        env.ping.sleep = [this](double s) { clock.advance(s); };
        panel->set_environment(env);
    }
    void speed(std::vector<network::SpeedTestServer> down, std::vector<network::SpeedTestServer> up,
               double timeout = 5.0) {
        ToolsEnvironment env;
        env.speed.servers.download = std::move(down);
        env.speed.servers.upload = std::move(up);
        env.speed.timeout_sec = timeout;
        env.speed_ping_host = "127.0.0.1";
        env.speed_ping_count = 3;
        panel->set_environment(env);
    }
    bool wait_idle() {
        return QTest::qWaitFor([this] { return !panel->busy(); }, 30000);
    }
};

bool non_decreasing(const std::vector<int>& v) { return std::is_sorted(v.begin(), v.end()); }

int thread_count() {
    return static_cast<int>(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

}  // namespace

class ToolsPanelTest : public QObject {
    Q_OBJECT
private slots:
    // A cancelled test ends on its own; none may still run when the process ends.
    void cleanupTestCase() { QVERIFY(session::shared_thread_launcher()->wait_idle(std::chrono::seconds(10))); }
    void speed_test_shows_measured_figures_and_stores_them() {
        FakePingOnPath ping;
        Servers s;
        Page p;
        p.speed({s.at("dl.loop", "/200k")}, {s.at("up.loop", "/up")});
        QTest::mouseClick(p.card("speedCard")->findChild<QPushButton*>("run"), Qt::LeftButton);
        QCOMPARE(p.status("speedCard"), QString("Running..."));
        QCOMPARE(p.result("speedCard"), QString("Running..."));
        QVERIFY(!p.card("pingCard")->findChild<QPushButton*>("run")->isEnabled());
        QVERIFY(p.wait_idle());
        const QStringList lines = p.result("speedCard").split('\n');
        QCOMPARE(lines.size(), 5);
        QVERIFY2(QRegularExpression(u8("^Download: \\d+\\.\\d Mbps · dl\\.loop$")).match(lines[0]).hasMatch(),
                 qPrintable(lines[0]));
        QVERIFY2(QRegularExpression(u8("^Upload: \\d+\\.\\d Mbps · up\\.loop$")).match(lines[1]).hasMatch(),
                 qPrintable(lines[1]));
        QCOMPARE(lines[2], QString("Ping: 12.5 ms"));
        QCOMPARE(lines[3], QString("Packet loss: 0.0% (3/3)"));
        QVERIFY(lines[4].startsWith("Duration: "));
        QCOMPARE(p.status("speedCard"), QString("Done"));
        QCOMPARE(p.progress("speedCard"), 1000);
        QVERIFY(non_decreasing(p.speed_progress));
        QVERIFY(p.speed_progress.size() >= 4);  // ping, download, upload, done, then the final 1.0
        QVERIFY(ping.calls().contains("127.0.0.1"));
        QCOMPARE(p.calls.size(), std::size_t(1));
        QCOMPARE(p.calls[0].kind, std::string("speed_test"));
        QCOMPARE(p.calls[0].source, velmora::i18n::t("en", "tool_speed_source"));
        QCOMPARE(QString::fromStdString(p.calls[0].text), p.result("speedCard"));
        QVERIFY(p.card("pingCard")->findChild<QPushButton*>("run")->isEnabled());
    }

    void speed_test_upload_unavailable() {
        FakePingOnPath ping;
        Servers s;
        Page p;
        p.speed({s.at("dl.loop", "/200k")}, {s.at("up.loop", "/refuse")});
        p.panel->start_speed_test();
        QVERIFY(p.wait_idle());
        QCOMPARE(p.result("speedCard").split('\n').value(1), u8("Upload: \u2014 Mbps (unavailable)"));
        QCOMPARE(p.status("speedCard"), QString("Done"));
    }

    void speed_test_servers_that_fail_end_with_the_error_text() {
        FakePingOnPath ping;
        Servers s;
        const velmora::test::ClosedLoopbackPort refusing;  // held bound for the whole test
        const network::SpeedTestServer closed{"closed.loop", refusing.url("/"), {}};
        Page p("pt");
        // Garbage, silence (the read limit ends it), a refusal, a closed port.
        p.speed(
            {s.at("garbage.loop", "/garbage"), s.at("silent.loop", "/silent"), s.at("refuse.loop", "/refuse"), closed},
            {s.at("up.loop", "/up")}, 0.5);
        p.panel->start_speed_test();
        QVERIFY(p.wait_idle());
        const QString text = p.result("speedCard");
        // The catalogue's words in the page's language, then the library's own text.
        QVERIFY2(text.startsWith(QString::fromStdString(velmora::i18n::t("pt", "tool_speed_error") +
                                                        ": download failed on every server: garbage.loop: ")),
                 qPrintable(text));
        QVERIFY(text.contains("silent.loop: ") && text.contains("refuse.loop: HTTP 403"));
        QCOMPARE(p.status("speedCard"), u8("Falhou"));
        QCOMPARE(p.progress("speedCard"), 0);
        QCOMPARE(p.calls.size(), std::size_t(1));
        QCOMPARE(p.calls[0].kind, std::string("speed_test"));
        QCOMPARE(QString::fromStdString(p.calls[0].text), text);
    }

    void ping_test_on_the_chosen_server() {
        FakePingOnPath ping;
        Page p;
        p.manual_ping_time();
        p.panel->choose_preset(4);  // quick: 32 bytes, 10/s, 5 s, 100 ms
        p.panel->choose_server(4);  // Cloudflare BR-ish (1.0.0.1)
        p.panel->findChild<QCheckBox*>("warmup")->setChecked(false);
        p.panel->start_ping_test();
        QVERIFY(p.wait_idle());
        const QStringList lines = p.result("pingCard").split('\n');
        QCOMPARE(lines.value(0), QString("Server: Cloudflare BR-ish (1.0.0.1)"));
        QCOMPARE(lines.value(1), QString("Avg ping: 12.5 ms (min 12.5 / max 12.5)"));
        QCOMPARE(lines.value(2), QString("Jitter: 0.0 ms"));
        QVERIFY2(QRegularExpression("^Packet loss: 0\\.0% \\((\\d+)/\\1\\)$").match(lines.value(3)).hasMatch(),
                 qPrintable(lines.value(3)));
        QCOMPARE(lines.value(4), QString("Above 100 ms: 0.0%"));
        QVERIFY2(lines.value(5).startsWith(u8("Packet: 32 bytes · 10 ping/s · ")), qPrintable(lines.value(5)));
        QCOMPARE(lines.value(6), QString("Duration: 5s"));
        QVERIFY(ping.calls().contains("-s 32 1.0.0.1"));
        QVERIFY(!ping.calls().contains("1.1.1.1"));
        QCOMPARE(p.status("pingCard"), QString("Done"));
        QVERIFY(non_decreasing(p.ping_progress));
        QCOMPARE(p.ping_progress.back(), 1000);
        QCOMPARE(p.calls.size(), std::size_t(1));
        QCOMPARE(p.calls[0].kind, std::string("ping_test"));
        QCOMPARE(p.calls[0].source, velmora::i18n::t("en", "history_kind_ping"));
    }

    void ping_test_warmup_pings_are_not_counted() {
        FakePingOnPath ping;
        Page p;
        p.manual_ping_time();
        p.panel->choose_preset(4);
        p.panel->start_ping_test();  // warm-up ticked by default
        QVERIFY(p.wait_idle());
        QVERIFY(non_decreasing(p.ping_progress));
        QCOMPARE(p.ping_progress.front(), 20);  // the warm-up's 0.02 comes first
        const auto m = QRegularExpression("\\((\\d+)/(\\d+)\\)").match(p.result("pingCard").split('\n').value(3));
        QVERIFY(m.hasMatch());
        const int sent = m.captured(2).toInt();
        const int all = static_cast<int>(ping.calls().count('\n'));
        QVERIFY2(sent >= 50 && all >= sent + 20, qPrintable(QString("%1 of %2").arg(sent).arg(all)));  // 2 s at 10/s
    }

    void a_failing_history_store_does_not_stop_the_page() {
        FakePingOnPath ping;
        velmora::test::TempDir logs;
        QVERIFY(!common::init_log({.file = logs / "velmora.log"}));
        ToolsPanel panel(
            nullptr, resolve_palette("dark"), "en",
            [](const std::string&, const std::string&, const std::string&) { throw std::runtime_error("disk full"); });
        common::ManualClock clock;
        ToolsEnvironment env;
        env.ping.clock = &clock;
        env.ping.sleep = [&clock](double s) { clock.advance(s); };
        panel.set_environment(env);
        panel.choose_preset(4);
        panel.start_ping_test();
        QVERIFY(QTest::qWaitFor([&] { return !panel.busy(); }, 30000));
        QCOMPARE(panel.findChild<QWidget*>("pingCard")->findChild<QLabel*>("status")->text(), QString("Done"));
        QVERIFY(panel.findChild<QWidget*>("speedCard")->findChild<QPushButton*>("run")->isEnabled());
        // The store's failure is not lost: the log names it and what it said.
        common::shutdown_log();
        QVERIFY(velmora::test::read_text(logs / "velmora.log").find("network tool result for the history: disk full") !=
                std::string::npos);
    }

    void busy_page_refuses_a_second_test() {
        FakePingOnPath ping;
        Servers s;
        Page p;
        p.speed({s.at("slow.loop", "/trickle")}, {});
        p.panel->start_speed_test();
        QVERIFY(QTest::qWaitFor([&] { return p.status("speedCard") == "Measuring download..."; }, 10000));
        p.panel->start_ping_test();
        QCOMPARE(p.status("pingCard"), QString("Wait for the current test to finish."));
        QCOMPARE(p.status("speedCard"), QString("Measuring download..."));
        QCOMPARE(p.result("pingCard"), QString("Ready to start."));
        // Leaving the page does not stop the test; its result still lands.
        p.panel->hide();
        s.release = true;
        QVERIFY(p.wait_idle());
        QCOMPARE(p.status("speedCard"), QString("Done"));
        QCOMPARE(p.calls.size(), std::size_t(1));
    }

    void closing_mid_test_cancels_without_a_callback() {
        FakePingOnPath ping;
        Servers s;
        const int before = thread_count();
        int calls = 0;
        {
            auto panel = std::make_unique<ToolsPanel>(
                nullptr, resolve_palette("dark"), "en",
                [&](const std::string&, const std::string&, const std::string&) { ++calls; });
            ToolsEnvironment env;
            env.speed.servers.download = {s.at("slow.loop", "/trickle")};
            env.speed.timeout_sec = 20.0;
            env.speed_ping_host = "127.0.0.1";
            env.speed_ping_count = 1;
            panel->set_environment(env);
            panel->start_speed_test();
            auto* status = panel->findChild<QWidget*>("speedCard")->findChild<QLabel*>("status");
            QVERIFY(QTest::qWaitFor([&] { return status->text() == "Measuring download..."; }, 10000));
        }  // the window closes: the transfer is cut at its next chunk and the thread joined
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
        QTRY_COMPARE_WITH_TIMEOUT(thread_count(), before, 10000);

        // The ping test too, cancelled inside its pause.
        {
            auto panel = std::make_unique<ToolsPanel>(nullptr, resolve_palette("dark"), "en");
            panel->choose_preset(3);  // stress: 20 s
            panel->start_ping_test();
            auto* status = panel->findChild<QWidget*>("pingCard")->findChild<QLabel*>("status");
            QVERIFY(QTest::qWaitFor([&] { return status->text() == "Warming up connection..."; }, 10000));
        }
        QTRY_COMPARE_WITH_TIMEOUT(thread_count(), before, 10000);
    }

    void presets_sliders_and_language() {
        Page p;
        QCOMPARE(p.label("plan"), QString("This will send about 50 pings and use ~3.1 KB of data."));
        QCOMPARE(p.label("packet_label"), QString("Packet size: 64 bytes"));
        struct Row {
            int preset;
            QStringList labels;
        };
        const Row rows[] = {
            {1,
             {"Packet size: 64 bytes", "Frequency: 15 pings/second", "Duration: 10 seconds",
              "Acceptable delay: 80 ms"}},
            // 220 bytes lies between the steps 216 and 224.
            {2,
             {"Packet size: 224 bytes", "Frequency: 15 pings/second", "Duration: 10 seconds",
              "Acceptable delay: 200 ms"}},
            {3,
             {"Packet size: 512 bytes", "Frequency: 20 pings/second", "Duration: 20 seconds",
              "Acceptable delay: 150 ms"}},
        };
        auto* menu = p.panel->findChild<QComboBox*>("preset");
        for (const Row& r : rows) {
            menu->setCurrentIndex(r.preset);
            emit menu->activated(r.preset);
            QCOMPARE((QStringList{p.label("packet_label"), p.label("frequency_label"), p.label("duration_label"),
                                  p.label("delay_label")}),
                     r.labels);
        }
        // Moving a slider keeps the preset shown and updates the plan.
        p.slider("duration")->setValue(p.slider("duration")->value() + 10);
        QCOMPARE(p.label("duration_label"), QString("Duration: 30 seconds"));
        QCOMPARE(p.label("plan"), QString("This will send about 600 pings and use ~300.0 KB of data."));
        QCOMPARE(menu->currentText(), QString("Stress"));

        p.panel->choose_preset(1);
        p.panel->update_language("pt");
        // The preset shown stays: its label exists in the new language.
        QCOMPARE(menu->currentIndex(), 1);
        QCOMPARE(menu->currentText(), QString::fromStdString(velmora::i18n::t("pt", "ping_preset_competitive")));
        QCOMPARE(p.label("frequency_label"), u8("Frequência: 15 pings/segundo"));
        QCOMPARE(p.label("delay_label"), u8("Delay aceitável: 80 ms"));
        QCOMPARE(p.card("speedCard")->findChild<QPushButton*>("run")->text(), u8("Iniciar teste"));
        QCOMPARE(p.result("pingCard"), QString("Ready to start."));  // text already shown stays

        p.panel->configure_palette(resolve_palette("light"));
        QVERIFY(p.card("speedCard")
                    ->findChild<QPushButton*>("run")
                    ->styleSheet()
                    .contains(QString::fromStdString(resolve_palette("light").accent)));
    }

    void a_ping_test_without_any_reply_says_so() {
        Page p("pt");
        ToolsEnvironment env;
        env.ping.clock = &p.clock;
        env.ping.sleep = [&p](double s) { p.clock.advance(s); };
        env.ping.pinger = [](const std::string&, double, int) { return network::PingReply{}; };  // all lost
        p.panel->set_environment(env);
        p.panel->choose_preset(4);
        p.panel->start_ping_test();
        QVERIFY(p.wait_idle());
        QCOMPARE(p.status("pingCard"), QString::fromStdString(velmora::i18n::t("pt", "tool_ping_no_reply_status")));
        const QString text = p.result("pingCard");
        QVERIFY2(text.startsWith(QString::fromStdString(
                     velmora::common::substitute(velmora::i18n::t("pt", "tool_ping_no_reply"), {{"host", "1.1.1.1"}}))),
                 qPrintable(text));
        QVERIFY(text.contains("100.0%"));
        QCOMPARE(p.calls.size(), std::size_t(1));
        QCOMPARE(p.calls[0].source, velmora::i18n::t("pt", "history_kind_ping"));
    }

    void a_server_of_the_users_own_is_checked_kept_and_pinged() {
        Page p;
        std::vector<std::vector<std::string>> kept;
        p.panel->set_custom_hosts({"eu.game.example", "bad host; rm -rf /"},
                                  [&](const std::vector<std::string>& hosts) { kept.push_back(hosts); });
        QCOMPARE(p.panel->custom_hosts(), (std::vector<std::string>{"eu.game.example"}));
        auto* entry = p.panel->findChild<QLineEdit*>("custom_host");
        auto* status = p.panel->findChild<QLabel*>("custom_host_status");
        for (const char* refused :
             {"-oProxyCommand=x", "a b", "host;id", "$(id)", "256.1.1.1", "1.2.3", "::1::2", "x..y"}) {
            entry->setText(refused);
            QVERIFY2(!p.panel->add_custom_host(), refused);
            QVERIFY(!status->isHidden());
            QCOMPARE(status->text().toStdString(), velmora::i18n::t("en", "ping_custom_host_bad"));
        }
        QVERIFY(kept.empty());
        entry->setText("  192.0.2.7 ");
        QVERIFY(p.panel->add_custom_host());
        QVERIFY(status->isHidden());
        QCOMPARE(kept.back(), (std::vector<std::string>{"eu.game.example", "192.0.2.7"}));
        for (const char* good : {"2001:db8::1", "[::1]", "Game-Server.Example.", "::ffff:192.0.2.1"}) {
            entry->setText(good);
            QVERIFY2(p.panel->add_custom_host(), good);
        }
        auto* menu = p.panel->findChild<QComboBox*>("server");
        QCOMPARE(menu->count(), static_cast<int>(network::ping_servers().size() + 6));
        // The one just added is chosen, and the test pings exactly it.
        std::vector<std::string> pinged;
        ToolsEnvironment env;
        env.ping.clock = &p.clock;
        env.ping.sleep = [&p](double s) { p.clock.advance(s); };
        env.ping.pinger = [&pinged](const std::string& host, double, int) {
            pinged.push_back(host);
            return network::PingReply{true, 10.0};
        };
        p.panel->set_environment(env);
        entry->setText("192.0.2.7");
        QVERIFY(p.panel->add_custom_host());
        QCOMPARE(menu->currentText(), QString("Your server (192.0.2.7)"));
        p.panel->choose_preset(4);
        p.panel->start_ping_test();
        QVERIFY(p.wait_idle());
        QVERIFY(!pinged.empty());
        QVERIFY(std::all_of(pinged.begin(), pinged.end(), [](const std::string& h) { return h == "192.0.2.7"; }));
    }

    void the_page_never_scrolls_sideways_at_the_window_minimum() {
        for (const char* lang : {"pt", "en"}) {
            Page p(lang);
            // The content beside the sidebar at 1000 × 640.
            p.panel->resize(730, 560);
            p.panel->show();
            QCoreApplication::processEvents();
            auto* scroll = p.panel->findChild<QScrollArea*>("tools_scroll");
            QVERIFY(!scroll->horizontalScrollBar()->isVisible());
            QVERIFY2(scroll->widget()->width() <= scroll->viewport()->width(), lang);
            // Every control fits the visible width.
            for (auto* w : scroll->widget()->findChildren<QWidget*>())
                if (w->isVisible())
                    QVERIFY2(w->mapTo(scroll->widget(), QPoint(w->width(), 0)).x() <= scroll->viewport()->width(),
                             qPrintable(w->objectName()));
        }
    }

    void result_templates() {
        network::SpeedTestResult r;
        r.download_mbps = 94.25;  // 94.25 is exact: half to even gives 94.2
        r.download_server = "speed.cloudflare.com";
        r.upload_mbps = 10.0;
        r.ping_ms = 12.35;
        r.packet_loss_pct = 5.0;
        r.ping_sent = 20;
        r.ping_received = 19;
        r.duration_sec = 12.5;
        QCOMPARE(QString::fromStdString(speed_result_text("en", r)),
                 u8("Download: 94.2 Mbps · speed.cloudflare.com\nUpload: 10.0 Mbps\nPing: 12.3 ms\n"
                    "Packet loss: 5.0% (19/20)\nDuration: 12s"));
        network::AdvancedPingResult a;
        a.host = "8.8.8.8";
        a.host_label = "Google DNS";
        a.ping_sent = 50;
        a.ping_received = 0;
        a.packet_loss_pct = 100.0;
        a.packet_size = 64;
        a.frequency = 5.0;
        a.acceptable_delay_ms = 100.0;
        a.data_kb = 3.125;
        a.duration_sec = 10.4;
        QCOMPARE(
            QString::fromStdString(ping_result_text("pt", a)),
            u8("Servidor: Google DNS (8.8.8.8)\nPing médio: \u2014 ms (min \u2014 / max \u2014)\nJitter: \u2014 ms\n"
               "Packet loss: 100.0% (0/50)\nAcima de 100 ms: \u2014%\nPacote: 64 bytes · 5 ping/s · 3.1 KB\n"
               "Duração: 10s"));
    }
};

QTEST_MAIN(ToolsPanelTest)
#include "tools_panel_test.moc"
