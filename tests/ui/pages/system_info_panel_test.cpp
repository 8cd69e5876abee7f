// The system page over the real inventory readers and report model: the Linux
// reader on a captured fixture tree, the Windows decoder on captured
// PowerShell documents, failed and odd inventories, and every export format
// (the PDF through the real headless browser).
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "reports/system_inventory.hpp"
#include "session/launcher.hpp"
#include "reports/system_inventory_report.hpp"
#include "platform/atomic_file.hpp"
#include "support/test_support.hpp"
#include "ui/pages/page_test_support.hpp"
#include "ui/pages/system_info_panel.hpp"
#include "ui/theme.hpp"

using namespace velmora;
using namespace velmora::ui;
using velmora::ui::test::u8;

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
    auto data = platform::read_file(p);
    return data ? *data : "";
}

platform::ProcessResult ran(std::string out, int code = 0) {
    platform::ProcessResult r;
    r.started = true;
    r.exit_code = code;
    r.out = std::move(out);
    return r;
}

reports::SystemInventory linux_fixture(const std::string& name) {
    const fs::path root = velmora::test::fixtures_dir() / "inventory" / name;
    reports::LinuxInventorySources s;
    s.sys_root = root / "sys";
    s.proc_root = root / "proc";
    s.etc_root = root / "etc";
    s.run = [root](const std::vector<std::string>& argv, const platform::ProcessOptions&) {
        return ran(read(root / (argv.at(0) == "dmidecode" ? "dmidecode.txt" : "lsblk.json")));
    };
    s.uname = [root] {
        auto j = nlohmann::json::parse(read(root / "uname.json"));
        return reports::UnameInfo{j["nodename"].get<std::string>(), j["release"].get<std::string>(),
                                  j["machine"].get<std::string>()};
    };
    s.pci_device_name = [](unsigned, unsigned) -> std::optional<std::string> { return std::nullopt; };
    return reports::read_linux_inventory(s);
}

reports::SystemInventory windows_fixture(const std::string& name) {
    return reports::parse_inventory_output(ran(read(velmora::test::fixtures_dir() / "inventory" / "windows" / name)));
}

// A reader that holds each read until released, and counts reads.
struct GatedReader {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> reads{0};
    std::vector<bool> forces;
    reports::SystemInventory inv;
    SystemInfoPanel::ReadFn fn() {
        return [this](bool force) {
            std::unique_lock lock(m);
            ++reads;
            forces.push_back(force);
            cv.wait(lock, [this] { return open; });
            return inv;
        };
    }
    void release() {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
};

struct Page {
    common::ManualClock clock;
    std::shared_ptr<ui::test::DialogLog> log = std::make_shared<ui::test::DialogLog>();
    std::unique_ptr<SystemInfoPanel> panel;
    explicit Page(const std::string& lang = "en") {
        panel = std::make_unique<SystemInfoPanel>(nullptr, resolve_palette("dark"), lang);
        panel->set_dialogs(ui::test::scripted_dialogs(log));
        panel->set_clock(clock);
    }
    void load(reports::SystemInventory inv) {
        panel->set_reader([inv](bool) { return inv; });
        panel->ensure_loaded();
        QVERIFY(QTest::qWaitFor([this] { return !panel->loading(); }, 10000));
    }
    QString status() const { return ui::test::label_text(panel.get(), "system_status"); }
    bool export_enabled() const { return ui::test::button(panel.get(), "system_export")->isEnabled(); }
    bool refresh_enabled() const { return ui::test::button(panel.get(), "system_refresh")->isEnabled(); }
    QList<QFrame*> sections() const { return panel->findChildren<QFrame*>("sectionCard"); }
    QStringList texts(const QWidget* root, const char* name) const {
        QStringList out;
        for (auto* l : root->findChildren<QLabel*>(name)) out << l->text();
        return out;
    }
};

// The page shows exactly what the report model holds (dashes for empties).
void expect_page_matches_report(const Page& p, const reports::SystemInventory& inv, const std::string& lang) {
    const reports::SystemReport report = reports::build_system_report(inv, lang);
    QCOMPARE(ui::test::label_text(p.panel.get(), "computer_name"), QString::fromStdString(report.computer_name));
    QStringList chips;
    for (const auto& c : report.chips) chips << QString::fromStdString(c);
    QCOMPARE(p.texts(p.panel.get(), "chip_text"), chips);
    const auto cards = p.sections();
    QCOMPARE(cards.size(), static_cast<qsizetype>(report.sections.size()));
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const auto& s = report.sections[static_cast<std::size_t>(i)];
        QCOMPARE(ui::test::label_text(cards[i], "section_title"), QString::fromStdString(s.title));
        QStringList values;
        for (const auto& [label, value] : s.rows) values << QString::fromStdString(value);
        QCOMPARE(p.texts(cards[i], "row_value"), values);
        QCOMPARE(cards[i]->findChildren<QFrame*>("separator").size(), static_cast<qsizetype>(s.rows.size()) - 1);
        QCOMPARE(cards[i]->findChild<QLabel*>("badge") != nullptr, s.badge.has_value() && !s.badge->empty());
    }
}

}  // namespace

class SystemInfoPanelTest : public QObject {
    Q_OBJECT
private slots:
    void loads_once_on_a_worker_with_a_loading_state() {
        GatedReader reader;
        reader.inv = linux_fixture("linux-desktop");
        QCOMPARE(reader.inv.error, std::string());
        Page p;
        p.panel->set_reader(reader.fn());
        QCOMPARE(p.status(), u8("Reading system inventory…"));
        p.panel->ensure_loaded();
        p.panel->ensure_loaded();  // opening the page twice
        QVERIFY(p.panel->loading());
        QVERIFY(!p.export_enabled() && !p.refresh_enabled());
        p.log->messages.clear();
        p.panel->export_inventory();
        QCOMPARE(p.log->messages.back().text, QString("Wait for the inventory to load before exporting."));
        QCOMPARE(p.log->messages.back().title, QString("Export"));
        reader.release();
        QVERIFY(QTest::qWaitFor([&] { return !p.panel->loading(); }, 10000));
        QCOMPARE(reader.reads.load(), 1);
        QCOMPARE(reader.forces, std::vector<bool>{false});
        QVERIFY(p.export_enabled() && p.refresh_enabled());
        QCOMPARE(ui::test::label_text(p.panel.get(), "computer_name"), QString("velmora-desktop"));
        expect_page_matches_report(p, reader.inv, "en");

        p.panel->ensure_loaded();  // shown again: the kept inventory, no read
        QCOMPARE(reader.reads.load(), 1);
        QTest::mouseClick(ui::test::button(p.panel.get(), "system_refresh"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !p.panel->loading(); }, 10000));
        QCOMPARE(reader.forces, (std::vector<bool>{false, true}));

        p.panel->update_language("pt");
        expect_page_matches_report(p, reader.inv, "pt");
        QCOMPARE(ui::test::button(p.panel.get(), "system_refresh")->text(), QString("Atualizar"));
        p.panel->configure_palette(resolve_palette("light"));
        QVERIFY(p.sections().front()->styleSheet().contains("#ffffff"));
    }

    void renders_every_fixture() {
        struct Row {
            const char* name;
            reports::SystemInventory inv;
            const char* computer;
        };
        const Row rows[] = {
            {"linux-laptop", linux_fixture("linux-laptop"), nullptr},
            {"windows desktop", windows_fixture("desktop.json"), nullptr},
            {"windows laptop", windows_fixture("laptop.json"), nullptr},
        };
        for (const Row& r : rows) {
            Page p;
            p.load(r.inv);
            QVERIFY2(r.inv.error.empty(), r.name);
            QVERIFY2(!r.inv.computer_name.empty(), r.name);
            expect_page_matches_report(p, r.inv, "en");
            QVERIFY2(p.texts(p.panel.get(), "chip_text").size() <= 5, r.name);
            QVERIFY(p.export_enabled());
        }
    }

    void failed_and_partial_inventories() {
        reports::SystemInventory failed;
        failed.error = "PowerShell timed out";
        Page p;
        p.load(failed);
        QCOMPARE(p.status(), QString("Could not read inventory: PowerShell timed out"));
        QVERIFY(!p.export_enabled());
        QVERIFY(p.refresh_enabled());
        QVERIFY(p.sections().isEmpty());

        reports::SystemInventory partial = failed;
        partial.cpu.name = "AMD Ryzen 7 7800X3D";
        Page q;
        q.load(partial);
        QVERIFY(q.export_enabled());
        QVERIFY(!q.sections().isEmpty());
    }

    void empty_and_absurd_values_show_a_dash() {
        reports::SystemInventory inv;
        inv.cpu.name = "   ";
        inv.cpu.cores = -3;
        inv.cpu.max_clock_mhz = 2'000'000'000;
        inv.ram.total_gb = -1.0;
        inv.gpus.push_back({});
        inv.disks.push_back({"", "", -5.0, "", "", "", ""});
        inv.board.product = "\t";
        inv.os.caption = "";
        Page p;
        p.load(inv);
        QVERIFY(!p.sections().isEmpty());
        for (auto* l : p.panel->findChildren<QLabel*>()) {
            if (l->objectName() == "row_value" || l->objectName() == "computer_name" || l->objectName() == "chip_text")
                QVERIFY2(!l->text().trimmed().isEmpty(), qPrintable(l->objectName()));
        }
        QVERIFY(p.texts(p.panel.get(), "row_value").contains(u8("\u2014")));
        QVERIFY(!p.panel->findChild<QLabel*>("os_caption"));
    }

    void exports_in_every_format() {
        velmora::test::TempDir dir;
        reports::SystemInventory inv = windows_fixture("desktop.json");
        inv.computer_name = "GAMER PC #1";
        Page p;
        p.load(inv);
        struct Row {
            const char* chosen;
            const char* written;
            const char* starts;
        };
        const Row rows[] = {
            {"r.txt", "r.txt", "Velmora"},
            {"r.html", "r.html", "<!DOCTYPE html>"},
            {"r.htm", "r.htm", "<!DOCTYPE html>"},
            {"r.xlsx", "r.xlsx", "PK"},
            // A typed extension that no format offers keeps its name; the chosen format is added.
            {"inventario.doc", "inventario.doc.html", "<!DOCTYPE html>"},
            {"inv.json", "inv.json.html", "<!DOCTYPE html>"},
            {"r.pdf", "r.pdf", "%PDF"},
        };
        for (const Row& r : rows) {
            p.log->answer_path = QString::fromStdString((dir / r.chosen).string());
            QTest::mouseClick(ui::test::button(p.panel.get(), "system_export"), Qt::LeftButton);
            const auto& m = p.log->messages.back();
            QVERIFY2(m.kind == "info", qPrintable(r.chosen + (": " + m.text)));
            QCOMPARE(m.text, "Report exported successfully:\n" + QString::fromStdString((dir / r.written).string()));
            QVERIFY2(read(dir / r.written).rfind(r.starts, 0) == 0, r.written);
        }
        const auto& save = p.log->saves.back();
        QCOMPARE(save.title, QString("Export"));
        QCOMPARE(save.suggested, QString("Velmora_GAMER_PC__1_inventory"));
        QCOMPARE(save.default_suffix, QString("html"));
        QCOMPARE(save.filters,
                 (QStringList{"HTML (*.html)", "Text (*.txt)", "Excel (*.xlsx)", "PDF (*.pdf)", "All files"}));
        QVERIFY(!fs::exists(dir / "inventario.doc") && !fs::exists(dir / "inv.json"));
        QVERIFY(p.log->confirms.empty());  // every file was new

        // An existing file is replaced only when the user says so.
        velmora::test::write_file(dir / "inv.html", "mine");
        p.log->answer_path = QString::fromStdString((dir / "inv.html").string());
        p.log->confirm_answer = false;
        const auto said = p.log->messages.size();
        p.panel->export_inventory();
        QCOMPARE(p.log->confirms.size(), std::size_t(1));
        QCOMPARE(p.log->confirms.back(),
                 QString::fromStdString((dir / "inv.html").string()) + " already exists. Replace it?");
        QCOMPARE(read(dir / "inv.html"), std::string("mine"));
        QCOMPARE(p.log->messages.size(), said);
        p.log->confirm_answer = true;
        p.panel->export_inventory();
        QVERIFY(read(dir / "inv.html").rfind("<!DOCTYPE html>", 0) == 0);

        p.log->answer_path = QString::fromStdString((dir / "missing" / "r.txt").string());
        p.panel->export_inventory();
        QCOMPARE(p.log->messages.back().kind, QString("error"));
        QVERIFY(p.log->messages.back().text.startsWith("Failed to export inventory.\n\n"));
        const auto count = p.log->messages.size();
        p.log->answer_path = "";
        p.panel->export_inventory();
        QCOMPARE(p.log->messages.size(), count);
    }

    void closing_while_reading_drops_the_result() {
        auto reader = std::make_shared<GatedReader>();
        {
            Page p;
            p.panel->set_reader(reader->fn());
            p.panel->ensure_loaded();
            QVERIFY(QTest::qWaitFor([&] { return reader->reads.load() == 1; }, 10000));
            std::thread([reader] { reader->release(); }).detach();
        }  // the page dies while (or just after) the read runs
        // The read goes on and reports to nobody; the launcher sees it end.
        QVERIFY(session::shared_thread_launcher()->wait_idle(std::chrono::seconds(10)));
        QCoreApplication::processEvents();
        QCOMPARE(reader->reads.load(), 1);
    }
};

QTEST_MAIN(SystemInfoPanelTest)
#include "system_info_panel_test.moc"
