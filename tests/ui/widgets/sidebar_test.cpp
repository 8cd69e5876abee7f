// The sidebar: entries, highlight, navigation, language and palette updates.
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "ui/theme.hpp"
#include "ui/widgets/sidebar.hpp"

using namespace velmora::ui;

class SidebarTest : public QObject {
    Q_OBJECT
private slots:
    void entries_in_order_with_icons_and_portuguese_labels() {
        Sidebar s(nullptr, resolve_palette("dark"), "pt", {});
        QCOMPARE(s.width(), 220);
        const QStringList want{"  ▣  Painel",    "  ⧉  Meu sistema", "  ⌁  Teste de internet",
                               "  ☰  Histórico", "  ◷  Sessões",     "  ⚙  Configurações",
                               "  ℹ  Sobre"};
        for (std::size_t i = 0; i < Sidebar::page_keys().size(); ++i) {
            QPushButton* b = s.entry(Sidebar::page_keys()[i]);
            QVERIFY(b);
            QCOMPARE(b->text(), want[int(i)]);
            QCOMPARE(b->height(), 40);
        }
        QCOMPARE(s.headings().size(), std::size_t(3));
        QCOMPARE(s.headings()[0]->text(), QString("MONITORAMENTO"));
        QCOMPARE(s.headings()[2]->text(), QString("INTELIGÊNCIA"));
        QVERIFY(!s.highlighted());  // nothing highlighted before the first set_active
    }

    void click_highlights_and_navigates_every_time() {
        std::vector<std::string> went;
        const auto& pal = resolve_palette("dark");
        Sidebar s(nullptr, pal, "en", [&](const std::string& k) { went.push_back(k); });
        QTest::mouseClick(s.entry("history"), Qt::LeftButton);
        QTest::mouseClick(s.entry("history"), Qt::LeftButton);  // already active: navigates again
        QCOMPARE(went, (std::vector<std::string>{"history", "history"}));
        QCOMPARE(s.active_key(), std::string("history"));
        QVERIFY(s.entry("history")->styleSheet().contains(QString::fromStdString("1px solid " + pal.accent)));
        QVERIFY(!s.entry("dashboard")->styleSheet().contains("solid"));
        s.set_active("settings");
        QVERIFY(!s.entry("history")->styleSheet().contains("solid"));
        QCOMPARE(went.back(), std::string("settings"));
    }

    void language_and_palette_updates_in_place() {
        std::vector<std::string> went;
        Sidebar s(nullptr, resolve_palette("dark"), "pt", [&](const std::string& k) { went.push_back(k); });
        s.set_active("settings");
        s.update_language("en");
        QCOMPARE(s.entry("tools")->text(), QString("  ⌁  Internet test"));
        QCOMPARE(s.subtitle_label()->text(), QString("Hardware dashboard and AI analysis"));
        QCOMPARE(s.headings()[1]->text(), QString("TOOLS"));
        const auto& light = resolve_palette("light");
        s.configure_palette(light);
        QCOMPARE(went.back(), std::string("settings"));  // the active page is shown again
        QVERIFY(s.entry("settings")->styleSheet().contains(QString::fromStdString("1px solid " + light.accent)));
        QVERIFY(s.styleSheet().contains(QString::fromStdString(light.sidebar)));
    }
};

QTEST_MAIN(SidebarTest)
#include "sidebar_test.moc"
