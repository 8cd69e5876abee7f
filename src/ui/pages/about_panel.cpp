#include "ui/pages/about_panel.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "i18n/strings.hpp"
#include "platform/shell_open.hpp"
#include "version/version.hpp"

namespace velmora::ui {

AboutPanel::AboutPanel(QWidget* content, const ThemePalette& palette, const std::string& lang, AboutSeams seams)
    : QFrame(content), _palette(palette), _lang(lang), _seams(std::move(seams)) {
    setObjectName("about_panel");
    if (!_seams.load_logo) _seams.load_logo = [] { return load_sidebar_logo(QSize(96, 96)); };
    if (!_seams.open_url) _seams.open_url = [](const std::string& url) { return platform::shell_open(url); };

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    _title = new QLabel(this);
    _title->setObjectName("about_title");
    col->addWidget(_title);
    _desc = new QLabel(this);
    _desc->setObjectName("about_desc");
    col->addWidget(_desc);

    _card = new QFrame(this);
    _card->setObjectName("about_card");
    auto* card = new QVBoxLayout(_card);
    card->setContentsMargins(24, 22, 24, 22);
    card->setSpacing(10);
    _logo_label = new QLabel(_card);
    _logo_label->setObjectName("about_logo");
    card->addWidget(_logo_label, 0, Qt::AlignLeft);
    _version = new QLabel(_card);
    _version->setObjectName("about_version");
    _version->setWordWrap(true);
    _version->setMaximumWidth(640);
    card->addWidget(_version);
    _credit = new QLabel(_card);
    _credit->setObjectName("about_credit");
    _credit->setWordWrap(true);
    _credit->setMaximumWidth(640);
    card->addWidget(_credit);
    _invite = new QLabel(_card);
    _invite->setObjectName("about_invite");
    _invite->setWordWrap(true);
    _invite->setMaximumWidth(640);
    card->addWidget(_invite);
    _contact = new QPushButton(QString::fromUtf8(CONTACT_EMAIL), _card);
    _contact->setObjectName("about_contact");
    _contact->setCursor(Qt::PointingHandCursor);
    _contact->setFixedHeight(28);
    card->addWidget(_contact, 0, Qt::AlignLeft);
    col->addWidget(_card);
    col->addStretch(1);

    connect(_contact, &QPushButton::clicked, this, [this] { _seams.open_url(std::string("mailto:") + CONTACT_EMAIL); });

    _logo = _seams.load_logo();
    configure_palette(_palette);
    update_language(_lang);
}

void AboutPanel::_apply_logo() {
    if (_logo) {
        const QPixmap& pm = _logo->for_mode(is_dark(_palette));
        _logo_label->setPixmap(pm);
        _logo_label->setFixedSize(96, 96);
        _logo_label->setScaledContents(true);
        _logo_label->setStyleSheet("background:transparent;");
    } else {
        _logo_label->setText("Velmora");
        _logo_label->setStyleSheet(
            qstr("color:" + _palette.accent + ";font-size:18px;font-weight:bold;background:transparent;"));
    }
}

void AboutPanel::configure_palette(const ThemePalette& palette) {
    _palette = palette;
    const ThemePalette& p = _palette;
    setStyleSheet(
        qstr("#about_panel{background:transparent;}"
             "QLabel{background:transparent;color:" +
             p.text +
             ";}"
             "#about_title{font-size:28px;font-weight:bold;}"
             "#about_desc{font-size:13px;color:" +
             p.text_dim +
             ";}"
             "#about_card{background:" +
             p.card +
             ";border-radius:14px;}"
             "#about_version{font-size:13px;color:" +
             p.text_dim +
             ";}"
             "#about_credit{font-size:14px;color:" +
             p.text +
             ";}"
             "#about_invite{font-size:13px;color:" +
             p.text_dim +
             ";}"
             "#about_contact{background:transparent;border:none;color:" +
             p.accent +
             ";font-size:13px;text-align:left;padding:0 6px;}"
             "#about_contact:hover{background:" +
             p.card_hover + ";}"));
    _apply_logo();
}

void AboutPanel::update_language(const std::string& lang) {
    _lang = lang;
    _title->setText(qstr(i18n::t(_lang, "about_title")));
    _desc->setText(qstr(i18n::t(_lang, "about_desc")));
    _version->setText(qstr(version::display_version(_lang)));
    _credit->setText(qstr(i18n::t(_lang, "about_developed")));
    _invite->setText(qstr(i18n::t(_lang, "about_suggestions")));
}

}  // namespace velmora::ui
