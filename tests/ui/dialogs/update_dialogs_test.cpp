// The update offer (normal and forced) and the download window against a
// loopback server: progress, a refused hash, a lying length, cancel, launch.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <filesystem>

#include "i18n/strings.hpp"
#include "platform/http_test_server.hpp"
#include "platform/sha256.hpp"
#include "support/test_support.hpp"
#include "ui/dialogs/update_dialogs.hpp"

using namespace velmora;
using namespace velmora::ui;
namespace fs = std::filesystem;

namespace {

// The real download, admitting the plain-HTTP loopback server of these tests:
// the shipped rule takes HTTPS only.
UpdateDownloadSeams loopback_download(const fs::path& dir) {
    UpdateDownloadSeams seams;
    seams.dest_dir = dir;
    seams.download = [](const update::LatestRelease& r, const std::optional<fs::path>& dest,
                        const update::DownloadProgressFn& progress) {
        return update::download_installer(
            r, dest, progress, 120.0, platform::default_http_client(), [](const update::UpdateAddress& a) {
                return a.scheme == "https" || (a.scheme == "http" && a.host == "127.0.0.1");
            });
    };
    return seams;
}

void flush_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

update::LatestRelease release(std::string url = "https://dl.velmora.app/Velmora-Setup.exe", std::string sha = "",
                              std::string notes_en = "", std::string min = "") {
    update::LatestRelease::Fields f;
    f.version = "0.9.0-beta";
    f.version_public = "0.9.0 (beta)";
    f.min_supported = std::move(min);
    f.notes_en = std::move(notes_en);
    f.installer_url = std::move(url);
    f.installer_sha256 = std::move(sha);
    return update::LatestRelease(std::move(f));
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    return out;
}

// A body sent in two halves; the second only once the test opens the gate.
struct GatedInstaller {
    std::string body = std::string(1u << 20, 'V');  // 1 MiB
    std::optional<std::size_t> announced;           // Content-Length sent; absent: the true size
    std::atomic<bool> gate{false};
    void serve(test::LoopbackServer& server) {
        server.on("/Velmora-Setup.exe", [this](const test::TestRequest&, test::TestConnection& c) {
            const std::size_t half = body.size() / 2;
            c.write(test::http_head(200, "OK", announced.value_or(body.size())));
            c.write(std::string_view(body).substr(0, half));
            while (!gate.load() && !c.stopping()) c.nap(0.01);
            c.write(std::string_view(body).substr(half));
        });
    }
};

struct Labels {
    QLabel* status;
    QLabel* percent;
    QProgressBar* bar;
    QPushButton* cancel;
    QPushButton* install;
};
Labels parts(UpdateProgressDialog* d) {
    return {d->findChild<QLabel*>("update_download_status"), d->findChild<QLabel*>("update_percent"),
            d->findChild<QProgressBar*>("update_bar"), d->findChild<QPushButton*>("update_cancel"),
            d->findChild<QPushButton*>("update_install")};
}

}  // namespace

class UpdateDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void the_normal_offer_can_be_postponed() {
        struct Case {
            const char* how;
            bool update;
        };
        const Case cases[] = {{"update_later", false}, {"update_now", true}, {"escape", false}, {"close", false}};
        for (const Case& c : cases) {
            QWidget main;
            int updates = 0, dismissals = 0;
            QPointer<UpdateAvailableDialog> d = new UpdateAvailableDialog(
                &main, resolve_palette("dark"), "en", release(), "0.8.4 (beta)", false, [&] { ++updates; },
                [&] { ++dismissals; });
            d->place_now();
            QVERIFY(!d->isModal());
            std::string how = c.how;
            if (how == "escape")
                QTest::keyClick(d.data(), Qt::Key_Escape);
            else if (how == "close")
                d->close();
            else {
                auto* b = d->findChild<QPushButton*>(c.how);
                QTest::mouseClick(b, Qt::LeftButton);
                QTest::mouseClick(b, Qt::LeftButton);
            }
            QCOMPARE(updates, c.update ? 1 : 0);
            QCOMPARE(dismissals, c.update ? 0 : 1);
            flush_deletes();
            QVERIFY2(d.isNull(), c.how);
        }
    }

    void the_forced_offer_has_no_way_out_but_update() {
        QWidget main;
        int updates = 0, dismissals = 0;
        QPointer<UpdateAvailableDialog> d = new UpdateAvailableDialog(
            &main, resolve_palette("light"), "pt", release(), "0.8.4 (beta)", true, [&] { ++updates; },
            [&] { ++dismissals; });
        d->place_now();
        QVERIFY(d->findChild<QPushButton*>("update_later") == nullptr);
        QCOMPARE(d->findChild<QLabel*>("update_forced")->text().toStdString(), i18n::t("pt", "update_forced"));
        QTest::keyClick(d.data(), Qt::Key_Escape);
        d->close();
        flush_deletes();
        QVERIFY(!d.isNull());
        QVERIFY(d->isVisible());
        QCOMPARE(dismissals, 0);
        QTest::mouseClick(d->findChild<QPushButton*>("update_now"), Qt::LeftButton);
        QCOMPARE(updates, 1);
    }

    void texts_and_notes() {
        QWidget main;
        UpdateAvailableDialog plain(&main, resolve_palette("dark"), "en", release(), "0.8.4 (beta)", false, nullptr,
                                    nullptr);
        QCOMPARE(plain.findChild<QLabel*>("update_headline")->text(),
                 QString("New version 0.9.0 (beta) is available."));
        QCOMPARE(plain.findChild<QLabel*>("update_current")->text(), QString("Your version: 0.8.4 (beta)"));
        QVERIFY(plain.findChild<QLabel*>("update_notes_title") == nullptr);
        QVERIFY(plain.findChild<QPlainTextEdit*>("update_notes") == nullptr);
        QVERIFY(plain.findChild<QLabel*>("update_forced") == nullptr);

        UpdateAvailableDialog noted(&main, resolve_palette("dark"), "en",
                                    release("https://dl.velmora.app/x.exe", "", "  Faster start.\nFewer hitches.  "),
                                    "0.8.4 (beta)", false, nullptr, nullptr);
        QCOMPARE(noted.findChild<QLabel*>("update_notes_title")->text(), QString("What's new"));
        QCOMPARE(noted.findChild<QPlainTextEdit*>("update_notes")->toPlainText(),
                 QString("Faster start.\nFewer hitches."));
        QVERIFY(noted.findChild<QPlainTextEdit*>("update_notes")->isReadOnly());
    }

    void progress_views() {
        struct Case {
            std::uint64_t done;
            std::optional<std::uint64_t> total;
            double fraction;
            const char* text;
        };
        const Case cases[] = {
            {0, 100, 0.0, "0%"},
            {999, 1000, 0.999, "99%"},
            {150, 100, 1.0, "100%"},  // a server that sends more than it announced
            {13'107'200, std::nullopt, 0.25, "12.5 MB"},
            {52'428'800 + 5'242'880, std::nullopt, 0.1, "55.0 MB"},  // the bar starts again after 50 MiB
            {52'000'000, std::nullopt, 0.95, "49.6 MB"},             // and never looks complete
            {10, 0, 10.0 / 52'428'800.0, "0.0 MB"},
        };
        for (const Case& c : cases) {
            DownloadProgressView v = download_progress_view(c.done, c.total);
            QCOMPARE(v.text, std::string(c.text));
            QVERIFY2(std::abs(v.fraction - c.fraction) < 1e-9, c.text);
        }
    }

    void a_download_shows_progress_then_offers_the_installer() {
        test::LoopbackServer server;
        GatedInstaller installer;
        installer.serve(server);
        server.start();
        test::TempDir dir;
        std::vector<fs::path> started;
        int exits = 0;
        UpdateDownloadSeams seams = loopback_download(dir.path());
        seams.start_installer = [&](const fs::path& p) -> std::optional<std::string> {
            started.push_back(p);
            return std::nullopt;
        };
        QWidget main;
        QPointer<UpdateProgressDialog> d = new UpdateProgressDialog(
            &main, resolve_palette("dark"), "en",
            release(server.url("/Velmora-Setup.exe"), platform::Sha256::hex_of(installer.body)), [&] { ++exits; },
            seams);
        Labels ui = parts(d);
        QCOMPARE(d->windowTitle(), QString("Downloading update"));
        QCOMPARE(ui.status->text(), QString::fromUtf8("Downloading the installer…"));
        QTRY_COMPARE(ui.percent->text(), QString("50%"));
        QCOMPARE(ui.bar->value(), 500);
        QVERIFY(ui.install->isHidden());

        installer.gate = true;
        QTRY_VERIFY(d->state() == UpdateProgressDialog::State::READY);
        QCOMPARE(ui.percent->text(), QString("100%"));
        QCOMPARE(ui.bar->value(), 1000);
        QCOMPARE(ui.status->text().toStdString(), i18n::t("en", "update_close_prompt"));
        QVERIFY(!ui.install->isHidden());
        QCOMPARE(names_in(dir.path()), std::vector<std::string>{"Velmora-Setup.exe"});
        QCOMPARE(test::read_text(dir / "Velmora-Setup.exe"), installer.body);

        QTest::mouseClick(ui.install, Qt::LeftButton);
        QCOMPARE(started, std::vector<fs::path>{dir / "Velmora-Setup.exe"});
        QCOMPARE(exits, 1);
        flush_deletes();
        QVERIFY(d.isNull());
    }

    void refused_downloads_say_why_and_leave_nothing() {
        struct Case {
            const char* name;
            std::optional<std::size_t> announced;  // Content-Length the server claims
            bool right_hash;
            const char* message_start;
        };
        const Case cases[] = {
            {"hash mismatch", std::nullopt, false, "sha256 mismatch"},
            {"longer than sent", (2u << 20), true, "download write: "},
            {"shorter than sent", (256u << 10), true, "sha256 mismatch"},
        };
        for (const Case& c : cases) {
            test::LoopbackServer server;
            GatedInstaller installer;
            installer.announced = c.announced;
            installer.gate = true;
            installer.serve(server);
            server.start();
            test::TempDir dir;
            UpdateDownloadSeams seams = loopback_download(dir.path());
            QWidget main;
            std::string sha = platform::Sha256::hex_of(c.right_hash ? installer.body : std::string("other"));
            auto* d = new UpdateProgressDialog(&main, resolve_palette("light"), "en",
                                               release(server.url("/Velmora-Setup.exe"), sha), nullptr, seams);
            Labels ui = parts(d);
            QTRY_VERIFY2(d->state() == UpdateProgressDialog::State::FAILED, c.name);
            const std::string text = ui.status->text().toStdString();
            const std::string head = i18n::t("en", "update_download_failed") + "\n" + c.message_start;
            QVERIFY2(text.rfind(head, 0) == 0, text.c_str());
            QCOMPARE(ui.cancel->text(), QString("Close"));
            QVERIFY(ui.install->isHidden());
            QVERIFY2(names_in(dir.path()).empty(), c.name);
            QPointer<UpdateProgressDialog> guard(d);
            QTest::mouseClick(ui.cancel, Qt::LeftButton);
            flush_deletes();
            QVERIFY(guard.isNull());
        }
    }

    void cancel_closes_at_once_and_leaves_nothing_behind() {
        test::LoopbackServer server;
        GatedInstaller installer;
        installer.serve(server);
        server.start();
        test::TempDir dir;
        int exits = 0;
        UpdateDownloadSeams seams = loopback_download(dir.path());
        QWidget main;
        QPointer<UpdateProgressDialog> d = new UpdateProgressDialog(
            &main, resolve_palette("dark"), "pt",
            release(server.url("/Velmora-Setup.exe"), platform::Sha256::hex_of(installer.body)), [&] { ++exits; },
            seams);
        QTRY_COMPARE(parts(d).percent->text(), QString("50%"));
        QCOMPARE(names_in(dir.path()), std::vector<std::string>{"Velmora-Setup.exe.part"});
        QTest::mouseClick(parts(d).cancel, Qt::LeftButton);
        QVERIFY(!d->isVisible());
        flush_deletes();
        QVERIFY(d.isNull());

        installer.gate = true;  // the rest arrives, and is not kept
        QTRY_VERIFY(names_in(dir.path()).empty());
        QCOMPARE(main.findChildren<QDialog*>().size(), 0);
        QCOMPARE(exits, 0);
    }

    void a_lost_or_unstartable_installer_keeps_the_launch_row() {
        test::TempDir dir;
        fs::path file = dir / "Velmora-Setup.exe";
        std::optional<std::string> launch_error = "Permission denied";
        int exits = 0;
        UpdateDownloadSeams seams;
        seams.download = [&](const update::LatestRelease&, const std::optional<fs::path>&,
                             const update::DownloadProgressFn& progress) {
            progress(10, 10);
            test::write_file(file, "MZ");
            return file;
        };
        seams.start_installer = [&](const fs::path&) { return launch_error; };
        QWidget main;
        auto* d = new UpdateProgressDialog(
            &main, resolve_palette("dark"), "en", release(), [&] { ++exits; }, seams);
        QTRY_VERIFY(d->state() == UpdateProgressDialog::State::READY);
        Labels ui = parts(d);

        QTest::mouseClick(ui.install, Qt::LeftButton);
        QCOMPARE(ui.status->text().toStdString(), i18n::t("en", "update_download_failed") + "\nPermission denied");
        QVERIFY(!ui.install->isHidden());

        fs::remove(file);
        QTest::mouseClick(ui.install, Qt::LeftButton);
        QCOMPARE(ui.status->text().toStdString(), i18n::t("en", "update_download_failed") + "\ninstaller missing");
        QVERIFY(!ui.install->isHidden());
        QCOMPARE(exits, 0);
        QCOMPARE(ui.cancel->text(), QString("Cancel"));
        delete d;
    }

    void an_installer_that_cannot_start_directly_is_reported_not_handed_to_a_shell() {
        // A downloaded file without the right to run: the direct start fails,
        // and the page says so instead of asking the desktop shell to open it.
        test::TempDir dir;
        fs::path file = dir / "Velmora-Setup.exe";
        UpdateDownloadSeams seams;
        seams.download = [&](const update::LatestRelease&, const std::optional<fs::path>&,
                             const update::DownloadProgressFn& progress) {
            progress(10, 10);
            test::write_file(file, "MZ");
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
            return file;
        };
        int exits = 0;
        QWidget main;
        auto* d = new UpdateProgressDialog(
            &main, resolve_palette("dark"), "en", release(), [&] { ++exits; }, seams);
        QTRY_VERIFY(d->state() == UpdateProgressDialog::State::READY);
        Labels ui = parts(d);
        QTest::mouseClick(ui.install, Qt::LeftButton);
        QCOMPARE(ui.status->text().toStdString(),
                 i18n::t("en", "update_download_failed") + "\ncould not start the installer");
        QCOMPARE(exits, 0);
        delete d;
    }
};

QTEST_MAIN(UpdateDialogsTest)
#include "update_dialogs_test.moc"
