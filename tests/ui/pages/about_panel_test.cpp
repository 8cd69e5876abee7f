// The About page: the version line's language rule, the text logo fallback and
// the contact link.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "i18n/strings.hpp"
#include "ui/pages/about_panel.hpp"
#include "version/version.hpp"

using namespace velmora;
using namespace velmora::ui;

class AboutPanelTest : public QObject {
    Q_OBJECT
private slots:
    void version_line_follows_the_language_code() {
        const std::pair<const char*, const char*> cases[] = {
            {"en", "Version "}, {"EN", "Version "}, {"en-GB", "Version "},
            {"pt", "Versão "},  {"fr", "Versão "},  {"", "Versão "},
        };
        AboutSeams seams;
        seams.load_logo = [] { return std::optional<SidebarLogo>{}; };
        AboutPanel panel(nullptr, resolve_palette("dark"), "pt", seams);
        for (const auto& [lang, start] : cases) {
            panel.update_language(lang);
            // The build's own version after the word, whatever number it has.
            QCOMPARE(panel.findChild<QLabel*>("about_version")->text(),
                     QString::fromUtf8(start) + QString::fromStdString(version::VERSION_PUBLIC));
        }
        panel.update_language("en");
        QCOMPARE(panel.findChild<QLabel*>("about_credit")->text().toStdString(), i18n::t("en", "about_developed"));
        QCOMPARE(panel.findChild<QLabel*>("about_title")->text(), QString("About"));
    }

    void without_logo_files_the_card_shows_the_name_in_accent() {
        AboutSeams seams;
        seams.load_logo = [] { return std::optional<SidebarLogo>{}; };
        AboutPanel panel(nullptr, resolve_palette("light"), "en", seams);
        auto* logo = panel.findChild<QLabel*>("about_logo");
        QCOMPARE(logo->text(), QString("Velmora"));
        QVERIFY(logo->styleSheet().contains(QString::fromStdString(resolve_palette("light").accent)));
        panel.configure_palette(resolve_palette("dark"));
        QVERIFY(logo->styleSheet().contains(QString::fromStdString(resolve_palette("dark").accent)));
    }

    void an_image_logo_follows_the_theme() {
        SidebarLogo pictures;
        pictures.light = QPixmap(96, 96);
        pictures.light.fill(Qt::black);
        pictures.dark = QPixmap(96, 96);
        pictures.dark.fill(Qt::white);
        AboutSeams seams;
        seams.load_logo = [pictures] { return std::optional<SidebarLogo>{pictures}; };
        AboutPanel panel(nullptr, resolve_palette("dark"), "en", seams);
        auto* logo = panel.findChild<QLabel*>("about_logo");
        QCOMPARE(logo->pixmap().toImage().pixelColor(5, 5), QColor(Qt::white));
        panel.configure_palette(resolve_palette("light"));
        QCOMPARE(logo->pixmap().toImage().pixelColor(5, 5), QColor(Qt::black));
    }

    void the_address_opens_the_mail_program() {
        std::vector<std::string> opened;
        AboutSeams seams;
        seams.load_logo = [] { return std::optional<SidebarLogo>{}; };
        seams.open_url = [&](const std::string& url) {
            opened.push_back(url);
            return true;
        };
        AboutPanel panel(nullptr, resolve_palette("dark"), "pt", seams);
        auto* contact = panel.findChild<QPushButton*>("about_contact");
        QCOMPARE(contact->text(), QString(CONTACT_EMAIL));
        QTest::mouseClick(contact, Qt::LeftButton);
        QCOMPARE(opened, std::vector<std::string>{std::string("mailto:") + CONTACT_EMAIL});
        panel.update_language("en");
        QCOMPARE(contact->text(), QString(CONTACT_EMAIL));
    }
};

QTEST_MAIN(AboutPanelTest)
#include "about_panel_test.moc"
