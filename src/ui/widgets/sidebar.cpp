#include "ui/widgets/sidebar.hpp"

#include <QVBoxLayout>

#include "i18n/strings.hpp"
#include "ui/ui_log.hpp"

namespace velmora::ui {

namespace {

struct Entry {
    const char* heading;  // catalogue key of a heading, or nullptr for an entry
    const char* key;      // page key
    const char* icon;
    const char* label;  // catalogue key
};

const Entry LAYOUT[] = {
    {"section_monitoring", nullptr, nullptr, nullptr},
    {nullptr, "dashboard", "▣", "nav_dashboard"},
    {nullptr, "system", "⧉", "nav_system"},
    {nullptr, "sensors", "≋", "nav_sensors"},
    {"section_tools", nullptr, nullptr, nullptr},
    {nullptr, "tools", "⌁", "nav_tools"},
    {"section_ai", nullptr, nullptr, nullptr},
    {nullptr, "history", "☰", "nav_history"},
    {nullptr, "sessions", "◷", "nav_sessions"},
    {nullptr, "settings", "⚙", "nav_settings"},
    {nullptr, "about", "ℹ", "nav_about"},
};

QString entry_text(const std::string& lang, const Entry& e) {
    return qstr(std::string("  ") + e.icon + "  " + i18n::t(lang, e.label));
}

}  // namespace

const std::vector<std::string>& Sidebar::page_keys() {
    static const std::vector<std::string> keys{"dashboard", "system",   "tools", "history",
                                               "sessions",  "settings", "about"};
    return keys;
}

Sidebar::Sidebar(QWidget* master, const ThemePalette& palette, const std::string& lang, Navigate on_navigate)
    : QFrame(master), _palette(palette), _lang(lang), _on_navigate(std::move(on_navigate)) {
    setObjectName("sidebar");
    setFixedWidth(220);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 20, 12, 16);
    layout->setSpacing(4);

    _logo = new QLabel(this);
    _logo_picture = load_sidebar_logo(QSize(132, 132));
    if (_logo_picture) {
        _logo->setPixmap(_logo_picture->for_mode(is_dark(_palette)));
    } else {
        _logo->setText(QStringLiteral("Velmora"));
        QFont f = _logo->font();
        f.setPointSize(18);
        f.setBold(true);
        _logo->setFont(f);
    }
    layout->addWidget(_logo, 0, Qt::AlignLeft);

    _subtitle = new QLabel(this);
    _subtitle->setWordWrap(true);
    _subtitle->setMaximumWidth(180);
    QFont sf = _subtitle->font();
    sf.setPointSize(11);
    _subtitle->setFont(sf);
    layout->addWidget(_subtitle);
    layout->addSpacing(14);

    for (const Entry& e : LAYOUT) {
        if (e.heading) {
            auto* h = new QLabel(this);
            QFont hf = h->font();
            hf.setPointSize(10);
            hf.setBold(true);
            h->setFont(hf);
            layout->addSpacing(10);
            layout->addWidget(h);
            _headings.push_back(h);
            continue;
        }
        auto* b = new QPushButton(this);
        b->setObjectName(QStringLiteral("nav_") + e.key);
        b->setFixedHeight(40);
        b->setCursor(Qt::PointingHandCursor);
        // Reached with Tab like every control; Space or Enter opens the page.
        b->setFocusPolicy(Qt::TabFocus);
        const std::string key = e.key;
        connect(b, &QPushButton::clicked, this,
                [this, key] { run_guarded("sidebar click", [&] { set_active(key); }); });
        layout->addWidget(b);
        _entries[key] = b;
    }
    layout->addStretch(1);
    _relabel();
    _restyle();
}

QPushButton* Sidebar::entry(const std::string& key) const {
    auto it = _entries.find(key);
    return it == _entries.end() ? nullptr : it->second;
}

void Sidebar::set_active(const std::string& key) {
    _active = key;
    _highlighted = true;
    for (const auto& [k, b] : _entries) _style_entry(k, k == key);
    if (_on_navigate) _on_navigate(key);
}

void Sidebar::update_language(const std::string& lang) {
    _lang = lang;
    _relabel();
}

void Sidebar::configure_palette(const ThemePalette& palette) {
    _palette = palette;
    _restyle();
    set_active(_active);
}

void Sidebar::_relabel() {
    _subtitle->setText(qstr(i18n::t(_lang, "app_subtitle")));
    std::size_t h = 0;
    for (const Entry& e : LAYOUT) {
        if (e.heading)
            _headings[h++]->setText(qstr(i18n::t(_lang, e.heading)));
        else
            _entries[e.key]->setText(entry_text(_lang, e));
    }
}

void Sidebar::_restyle() {
    setStyleSheet(QStringLiteral("QFrame#sidebar { background: %1; border: none; }"
                                 "QFrame#sidebar QLabel { background: transparent; }")
                      .arg(qstr(_palette.sidebar)));
    if (_logo_picture)
        _logo->setPixmap(_logo_picture->for_mode(is_dark(_palette)));
    else
        _logo->setStyleSheet(QStringLiteral("color: %1;").arg(qstr(_palette.accent)));
    _subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(qstr(_palette.text_dim)));
    for (QLabel* h : _headings) h->setStyleSheet(QStringLiteral("color: %1;").arg(qstr(_palette.text_dim)));
    for (const auto& [k, b] : _entries) _style_entry(k, _highlighted && k == _active);
}

void Sidebar::_style_entry(const std::string& key, bool active) {
    QPushButton* b = _entries.at(key);
    const QString base = QStringLiteral("QPushButton { text-align: left; border-radius: 10px; padding-left: 4px;");
    if (active)
        b->setStyleSheet(base + QStringLiteral(" background: %1; border: 1px solid %2; color: %2; }"
                                               "QPushButton:hover { background: %3; }")
                                    .arg(qstr(_palette.card), qstr(_palette.accent), qstr(_palette.card_hover)));
    else
        b->setStyleSheet(base + QStringLiteral(" background: transparent; border: none; color: %1; }"
                                               "QPushButton:hover { background: %2; }")
                                    .arg(qstr(_palette.text), qstr(_palette.card_hover)));
}

}  // namespace velmora::ui
