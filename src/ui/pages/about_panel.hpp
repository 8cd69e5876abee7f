#pragma once
// The About page: logo, version line, developer credit and a contact address
// that opens the user's mail program.
#include <functional>
#include <optional>
#include <string>

#include <QFrame>

#include "ui/theme.hpp"
#include "ui/widgets/window_chrome.hpp"

class QLabel;
class QPushButton;

namespace velmora::ui {

// Where suggestions go; the link opens "mailto:" + this address.
inline constexpr const char* CONTACT_EMAIL = "contato@velmora.app";

// Seams; empty members are the real thing.
struct AboutSeams {
    std::function<std::optional<SidebarLogo>()> load_logo;  // empty: load_sidebar_logo at 96 × 96
    std::function<bool(const std::string&)> open_url;       // empty: platform::shell_open
};

class AboutPanel : public QFrame {
    Q_OBJECT
public:
    AboutPanel(QWidget* content, const ThemePalette& palette, const std::string& lang, AboutSeams seams = {});

    void configure_palette(const ThemePalette& palette);
    void update_language(const std::string& lang);

private:
    void _apply_logo();

    ThemePalette _palette;
    std::string _lang;
    AboutSeams _seams;
    std::optional<SidebarLogo> _logo;
    QLabel* _title = nullptr;
    QLabel* _desc = nullptr;
    QFrame* _card = nullptr;
    QLabel* _logo_label = nullptr;
    QLabel* _version = nullptr;
    QLabel* _credit = nullptr;
    QLabel* _invite = nullptr;
    QPushButton* _contact = nullptr;
};

}  // namespace velmora::ui
