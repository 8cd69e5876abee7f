// The onboarding tour: placement over the main window, its two ways out,
// Escape and the close button, reuse of an open tour and the key-page link.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "i18n/strings.hpp"
#include "ui/dialogs/onboarding_tour.hpp"

using namespace velmora;
using namespace velmora::ui;

namespace {
void flush_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
}  // namespace

class OnboardingTourTest : public QObject {
    Q_OBJECT
private slots:
    void placement_centres_or_aligns_to_the_corner() {
        struct Case {
            std::optional<QRect> main;
            QPoint at;
        };
        const Case cases[] = {
            {QRect(100, 50, 1280, 760), QPoint(480, 180)},
            {QRect(10, 20, 400, 300), QPoint(10, 20)},
            {QRect(0, 0, 521, 501), QPoint(0, 0)},
            {QRect(0, 0, 523, 900), QPoint(1, 200)},
            {std::nullopt, QPoint(120, 80)},
        };
        for (const Case& c : cases) QCOMPARE(tour_position(c.main), c.at);

        QWidget main;
        main.setGeometry(100, 50, 1280, 760);
        main.show();
        int dismissed = 0;
        auto* tour = show_onboarding(
            &main, resolve_palette("dark"), "en", nullptr, [&] { ++dismissed; }, nullptr);
        tour->place_now();
        QCOMPARE(tour->size(), QSize(TOUR_WIDTH, TOUR_HEIGHT));
        QCOMPARE(tour->pos(), QPoint(480, 180));
        QVERIFY(tour->isVisible());
        QVERIFY(!tour->isModal());
        QCOMPARE(tour->windowTitle(), QString("Welcome to Velmora"));
        tour->reject();
        QCOMPARE(dismissed, 1);
    }

    void each_way_out_calls_its_callback_once() {
        struct Case {
            const char* how;
            bool to_settings;
        };
        const Case cases[] = {{"tour_later", false}, {"tour_go_settings", true}, {"escape", false}, {"close", false}};
        for (const Case& c : cases) {
            QWidget main;
            main.show();
            int go = 0, dismiss = 0;
            QPointer<OnboardingTour> tour = show_onboarding(
                &main, resolve_palette("light"), "pt", [&] { ++go; }, [&] { ++dismiss; }, nullptr);
            tour->place_now();
            std::string how = c.how;
            if (how == "escape") {
                QTest::keyClick(tour.data(), Qt::Key_Escape);
            } else if (how == "close") {
                tour->close();
            } else {
                auto* button = tour->findChild<QPushButton*>(c.how);
                QTest::mouseClick(button, Qt::LeftButton);
                QTest::mouseClick(button, Qt::LeftButton);  // a double click finishes only once
            }
            QCOMPARE(go, c.to_settings ? 1 : 0);
            QCOMPARE(dismiss, c.to_settings ? 0 : 1);
            flush_deletes();
            QVERIFY2(tour.isNull(), c.how);
        }
    }

    void buttons_carry_the_catalogue_texts() {
        QWidget main;
        auto* tour = show_onboarding(&main, resolve_palette("dark"), "pt", nullptr, nullptr, nullptr);
        QCOMPARE(tour->findChild<QPushButton*>("tour_later")->text(), QString::fromUtf8("Agora não"));
        QCOMPARE(tour->findChild<QPushButton*>("tour_go_settings")->text(), QString::fromUtf8("Ir para Configurações"));
        QCOMPARE(tour->windowTitle(), QString::fromUtf8("Bem-vindo ao Velmora"));
        delete tour;
    }

    void an_open_tour_is_raised_instead_of_a_second() {
        QWidget main;
        main.show();
        auto* first = show_onboarding(&main, resolve_palette("dark"), "en", nullptr, nullptr, nullptr);
        first->place_now();
        auto* again = show_onboarding(&main, resolve_palette("dark"), "en", nullptr, nullptr, first);
        QCOMPARE(again, first);
        QCOMPARE(main.findChildren<OnboardingTour*>().size(), 1);

        first->reject();
        auto* fresh = show_onboarding(&main, resolve_palette("dark"), "en", nullptr, nullptr, first);
        QVERIFY(fresh != first);
        flush_deletes();
        // A handle to a tour that is gone is never touched.
        auto* third = show_onboarding(&main, resolve_palette("dark"), "en", nullptr, nullptr, first);
        QVERIFY(third != nullptr);
        QVERIFY(third != fresh);
    }

    void the_key_page_link_keeps_the_tour_open() {
        QWidget main;
        std::vector<std::string> opened;
        int dismissed = 0;
        OnboardingTour tour(
            &main, resolve_palette("dark"), "en", nullptr, [&] { ++dismissed; },
            [&](const std::string& url) {
                opened.push_back(url);
                return true;
            });
        tour.place_now();
        QTest::mouseClick(tour.findChild<QPushButton*>("tour_gemini_link"), Qt::LeftButton);
        QCOMPARE(opened, std::vector<std::string>{i18n::t("en", "ai_gemini_url")});
        QVERIFY(!tour.closed());
        QVERIFY(tour.isVisible());
        QCOMPARE(dismissed, 0);
    }
};

QTEST_MAIN(OnboardingTourTest)
#include "onboarding_tour_test.moc"
