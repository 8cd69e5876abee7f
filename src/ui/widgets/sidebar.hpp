#pragma once
// The fixed left column: logo, subtitle and six navigation entries under three
// headings. A click highlights its entry and asks the controller for the page.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "ui/theme.hpp"
#include "ui/widgets/window_chrome.hpp"

namespace velmora::ui {

class Sidebar : public QFrame {
    Q_OBJECT
public:
    using Navigate = std::function<void(const std::string& page_key)>;

    // The page keys in the order of the entries.
    static const std::vector<std::string>& page_keys();

    Sidebar(QWidget* master, const ThemePalette& palette, const std::string& lang, Navigate on_navigate);

    // Highlights `key` and calls the navigate callback (always, also when already active).
    void set_active(const std::string& key);
    void update_language(const std::string& lang);
    void configure_palette(const ThemePalette& palette);

    const std::string& active_key() const { return _active; }
    bool highlighted() const { return _highlighted; }
    QPushButton* entry(const std::string& key) const;
    QLabel* subtitle_label() const { return _subtitle; }
    const std::vector<QLabel*>& headings() const { return _headings; }
    QLabel* logo_label() const { return _logo; }
    bool has_logo_picture() const { return _logo_picture.has_value(); }

private:
    void _relabel();
    void _restyle();
    void _style_entry(const std::string& key, bool active);

    ThemePalette _palette;
    std::string _lang;
    Navigate _on_navigate;
    std::string _active = "dashboard";
    bool _highlighted = false;
    std::optional<SidebarLogo> _logo_picture;
    QLabel* _logo;
    QLabel* _subtitle;
    std::vector<QLabel*> _headings;
    std::map<std::string, QPushButton*> _entries;
};

}  // namespace velmora::ui
