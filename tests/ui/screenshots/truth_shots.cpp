// Pictures of the window in the states a user reaches by hand: the real
// window with the program's own services (configuration in $XDG_CONFIG_HOME,
// the real collector and ping), driven like a user would, on the X server in
// $DISPLAY. One scene a run:
//
//   truth_shots <scene> <out.png>
//
// failed-save   settings after Save on a data folder that cannot be written
// dashboard     the dashboard as it opens (run it at 1000 × 640 with the probe installed)
// screen        the whole screen (run it at QT_SCALE_FACTOR=2 on a 1920 × 1080 display)
// file-dialog   Qt's own save dialog, in the window's language
// tour          the whole screen with the first-run tour (no compositor on Xvfb)
// ping          the ping test's result where nothing answers (run inside unshare -n)
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <string>

#include "ui/app/app_services.hpp"
#include "ui/app/velmora_app.hpp"
#include "ui/pages/settings_panel.hpp"
#include "ui/pages/tools_panel.hpp"
#include "ui/widgets/sidebar.hpp"

using namespace velmora;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: truth_shots <scene> <out.png>\n");
        return 2;
    }
    QApplication app(argc, argv);
    const std::string scene = argv[1];
    const QString out = QString::fromLocal8Bit(argv[2]);
    auto* window = new ui::VelmoraApp(ui::production_services());
    window->show();
    QTest::qWait(1500);
    auto save = [&](const QPixmap& picture) {
        if (!picture.save(out)) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            std::exit(1);
        }
    };
    if (scene == "failed-save") {
        window->sidebar()->set_active("settings");
        QTest::qWait(300);
        auto* settings = window->settings_panel();
        settings->findChild<QComboBox*>("theme")->setCurrentIndex(1);
        QTest::mouseClick(settings->findChild<QPushButton*>("save"), Qt::LeftButton);
        QTest::qWait(1500);
        save(window->grab());
    } else if (scene == "dashboard") {
        QTest::qWait(1500);
        save(window->grab());
    } else if (scene == "screen") {
        QTest::qWait(500);
        save(window->screen()->grabWindow(0));
    } else if (scene == "tour") {
        QTest::qWait(1000);
        save(window->screen()->grabWindow(0));
    } else if (scene == "file-dialog") {
        QFileDialog dialog(window, QStringLiteral("Velmora"));
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({QStringLiteral("HTML (*.html)"), QStringLiteral("Text (*.txt)")});
        dialog.show();
        QTest::qWait(1200);
        save(dialog.grab());
    } else if (scene == "ping") {
        window->sidebar()->set_active("tools");
        QTest::qWait(300);
        auto* tools = window->tools_panel();
        tools->choose_preset(4);  // the quick one
        tools->start_ping_test();
        if (!QTest::qWaitFor([&] { return !tools->busy(); }, 60000)) std::fprintf(stderr, "ping test still running\n");
        QTest::qWait(300);
        save(window->grab());
    } else {
        std::fprintf(stderr, "unknown scene %s\n", scene.c_str());
        return 2;
    }
    delete window;
    return 0;
}
