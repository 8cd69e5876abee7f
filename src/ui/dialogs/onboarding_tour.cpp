#include "ui/dialogs/onboarding_tour.hpp"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "common/text.hpp"
#include "i18n/strings.hpp"
#include "platform/shell_open.hpp"
#include "ui/pages/settings_panel.hpp"

namespace velmora::ui {
namespace {
// The tours alive right now (UI thread only), so that a stale handle is
// recognised without being dereferenced.
std::set<const OnboardingTour*>& live_tours() {
    static std::set<const OnboardingTour*> tours;
    return tours;
}
}  // namespace

QPoint tour_position(const std::optional<QRect>& main_window) {
    if (!main_window || !main_window->isValid()) return {120, 80};
    const QRect& r = *main_window;
    return {r.x() + std::max(0, (r.width() - TOUR_WIDTH) / 2), r.y() + std::max(0, (r.height() - TOUR_HEIGHT) / 2)};
}

namespace {

std::string tour_sheet(const ThemePalette& p) {
    return "#onboarding_tour{background:" + p.bg +
           ";}"
           "#tour_card{background:" +
           p.card + ";border:1px solid " + p.border +
           ";border-radius:16px;}"
           "QLabel{background:transparent;color:" +
           p.text +
           ";}"
           "#tour_heading{font-size:20px;font-weight:bold;}"
           "QLabel[step_title=\"true\"]{font-size:14px;font-weight:bold;}"
           "QLabel[step_body=\"true\"]{font-size:13px;color:" +
           p.text_dim +
           ";}"
           "QLabel[badge=\"true\"]{background:" +
           p.accent + ";color:" + accent_text(p) +
           ";font-size:13px;font-weight:bold;border-radius:14px;}"
           "#tour_replay_hint{font-size:11px;color:" +
           p.text_dim +
           ";}"
           "#tour_gemini_link{background:transparent;border:none;color:" +
           p.accent +
           ";font-size:12px;text-align:left;padding:0 6px;}"
           "#tour_gemini_link:hover{background:" +
           p.card_hover +
           ";}"
           "#tour_later{background:transparent;color:" +
           p.text + ";border:1px solid " + p.border +
           ";border-radius:6px;padding:0 16px;}"
           "#tour_later:hover{background:" +
           p.card_hover +
           ";}"
           "#tour_go_settings{background:" +
           p.accent + ";color:" + accent_text(p) +
           ";border:none;border-radius:6px;padding:0 16px;font-weight:bold;}"
           "#tour_go_settings:hover{background:" +
           p.accent_hover + ";}";
}

// One numbered step: a round badge beside its title and text.
void add_step(QVBoxLayout* col, QFrame* card, const char* number, const QString& title_text, const QString& body_text) {
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    auto* badge = new QLabel(QString::fromUtf8(number), card);
    badge->setObjectName(QString("tour_badge_") + number);
    badge->setProperty("badge", true);
    badge->setFixedSize(28, 28);
    badge->setAlignment(Qt::AlignCenter);
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout();
    text->setSpacing(4);
    auto* title = new QLabel(title_text, card);
    title->setProperty("step_title", true);
    auto* body = new QLabel(body_text, card);
    body->setProperty("step_body", true);
    body->setWordWrap(true);
    body->setFixedWidth(400);
    text->addWidget(title);
    text->addWidget(body);
    row->addLayout(text, 1);
    col->addLayout(row);
}

QPushButton* tour_button(QFrame* card, const QString& text, const char* name) {
    auto* b = new QPushButton(text, card);
    b->setObjectName(name);
    b->setFixedHeight(36);
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

OnboardingTour::OnboardingTour(QWidget* window, const ThemePalette& palette, const std::string& lang,
                               std::function<void()> on_go_settings, std::function<void()> on_dismiss,
                               std::function<bool(const std::string&)> open_url)
    : QDialog(window),
      _on_go_settings(std::move(on_go_settings)),
      _on_dismiss(std::move(on_dismiss)),
      _open_url(std::move(open_url)),
      _lang(lang) {
    live_tours().insert(this);
    if (!_open_url) _open_url = [](const std::string& url) { return platform::shell_open(url); };

    setObjectName("onboarding_tour");
    setModal(false);
    setWindowTitle(_t("tour_title"));
    setFixedSize(TOUR_WIDTH, TOUR_HEIGHT);
    setStyleSheet(qstr(tour_sheet(palette)));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(18, 18, 18, 18);
    auto* card = new QFrame(this);
    card->setObjectName("tour_card");
    outer->addWidget(card);
    _build_card(card);

    QPointer<OnboardingTour> guard(this);
    QTimer::singleShot(10, this, [guard] {
        if (guard) guard->place_now();
    });
}

QString OnboardingTour::_t(const char* key) const { return qstr(i18n::t(_lang, key)); }

void OnboardingTour::_build_card(QFrame* card) {
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(20, 20, 20, 18);
    col->setSpacing(12);

    auto* heading = new QLabel(_t("tour_title"), card);
    heading->setObjectName("tour_heading");
    heading->setWordWrap(true);
    heading->setMaximumWidth(440);
    col->addWidget(heading);
    add_step(col, card, "1", _t("tour_step1_title"), _t("tour_step1_body"));
    add_step(col, card, "2", _t("tour_step2_title"), _t("tour_step2_body"));

    auto* link = new QPushButton(_t("ai_gemini_link"), card);
    link->setObjectName("tour_gemini_link");
    link->setCursor(Qt::PointingHandCursor);
    link->setFixedHeight(28);
    link->setAutoDefault(false);
    col->addWidget(link, 0, Qt::AlignLeft);
    auto* hint = new QLabel(_t("tour_replay_hint"), card);
    hint->setObjectName("tour_replay_hint");
    col->addWidget(hint);
    col->addStretch(1);

    auto* buttons = new QHBoxLayout();
    auto* later = tour_button(card, _t("tour_later"), "tour_later");
    auto* go = tour_button(card, _t("tour_go_settings"), "tour_go_settings");
    buttons->addWidget(later);
    buttons->addStretch(1);
    buttons->addWidget(go);
    col->addLayout(buttons);

    connect(link, &QPushButton::clicked, this, [this] {
        std::string url = common::trim(i18n::t(_lang, "ai_gemini_url"));
        if (url.empty() || url == "ai_gemini_url") url = GEMINI_KEY_PAGE;
        _open_url(url);  // the tour stays open
    });
    connect(later, &QPushButton::clicked, this, [this] { _finish(false); });
    connect(go, &QPushButton::clicked, this, [this] { _finish(true); });
}

OnboardingTour::~OnboardingTour() { live_tours().erase(this); }

void OnboardingTour::place_now() {
    if (_closed) return;
    std::optional<QRect> main;
    if (QWidget* w = parentWidget()) {
        QRect g = w->geometry();
        if (w->isWindow() && g.isValid()) main = g;
    }
    setFixedSize(TOUR_WIDTH, TOUR_HEIGHT);
    move(tour_position(main));
    // Above everything for a moment so that it is seen, then an ordinary
    // window again.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
    raise();
    activateWindow();
    QPointer<OnboardingTour> guard(this);
    QTimer::singleShot(180, this, [guard] {
        if (!guard || guard->_closed) return;
        const QPoint at = guard->pos();
        guard->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        guard->move(at);
        guard->show();
        guard->raise();
        guard->activateWindow();
        guard->setFocus(Qt::ActiveWindowFocusReason);
    });
    setFocus(Qt::ActiveWindowFocusReason);
}

void OnboardingTour::reject() { _finish(false); }

void OnboardingTour::closeEvent(QCloseEvent* event) {
    event->accept();
    _finish(false);
}

void OnboardingTour::_finish(bool go_settings) {
    if (_closed) return;
    _closed = true;
    hide();
    deleteLater();
    // Copies: the callbacks may drop the last reference to this window's owner.
    auto callback = go_settings ? _on_go_settings : _on_dismiss;
    if (callback) callback();
}

OnboardingTour* show_onboarding(QWidget* window, const ThemePalette& palette, const std::string& lang,
                                std::function<void()> on_go_settings, std::function<void()> on_dismiss,
                                OnboardingTour* existing) {
    if (existing && live_tours().count(existing) && !existing->closed()) {
        existing->show();
        existing->raise();
        existing->activateWindow();
        return existing;
    }
    return new OnboardingTour(window, palette, lang, std::move(on_go_settings), std::move(on_dismiss));
}

}  // namespace velmora::ui
