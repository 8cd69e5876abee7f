#include "ui/pages/metrics_panel.hpp"

#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "common/text.hpp"
#include "platform/environment.hpp"
#include "platform/executable_path.hpp"
#include "platform/os.hpp"
#include "platform/os_choices.hpp"
#include "telemetry/frame_probe_install.hpp"
#include "telemetry/rtss_launch.hpp"
#include "i18n/strings.hpp"
#include "ui/widgets/live_graph_card.hpp"
#include "ui/widgets/metric_card.hpp"
#include "ui/widgets/ring_gauge.hpp"

namespace velmora::ui {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QFont sized(const QFont& base, int px, bool bold) {
    QFont f = base;
    f.setPointSize(px);
    f.setBold(bold);
    return f;
}

std::optional<std::string> colour_or_absent(const std::string& s) {
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

// Grid places: ring index → (row, column); card index → (row, column, span).
constexpr int CARD_PLACES[CARD_COUNT][3] = {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1},
                                            {2, 0, 2}, {3, 0, 2}, {4, 0, 2}};
constexpr const char* CARD_KEYS[CARD_COUNT] = {"fps",      "frametime",    "fps_lows", "packet_loss",
                                               "net_card", "game_process", "bg_cpu"};

}  // namespace

MetricsPanel::MetricsPanel(QWidget* parent, const ThemePalette& palette, std::string lang,
                           std::function<void()> on_open_rtss, MetricsPanelHooks hooks)
    : QWidget(parent),
      palette_(palette),
      lang_(std::move(lang)),
      on_open_rtss_(std::move(on_open_rtss)),
      hooks_(std::move(hooks)) {
    if (!hooks_.rtss_installed) hooks_.rtss_installed = [] { return telemetry::is_rtss_installed(); };
    windows_ = hooks_.frames_from_rtss ? hooks_.frames_from_rtss() : platform::os_choices().frames_from_rtss;
    if (!windows_) {
        const auto lib =
            hooks_.probe_library ? hooks_.probe_library() : telemetry::find_probe_library(platform::executable_dir());
        probe_library_ = lib ? lib->string() : std::string(telemetry::PROBE_LIBRARY_FILE);
    }

    setObjectName("MetricsPanel");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(8);
    title_ = new QLabel(this);
    title_->setFont(sized(font(), 28, true));
    desc_ = new QLabel(this);
    desc_->setFont(sized(font(), 13, false));
    desc_->setWordWrap(true);
    outer->addWidget(title_);
    outer->addWidget(desc_);
    build_status_row(outer);
    build_rtss_help(outer);
    if (!windows_) build_probe_help();
    build_scroll_area(outer);

    connect(rtss_button_, &QPushButton::clicked, this, [this] {
        if (on_open_rtss_) on_open_rtss_();
    });
    apply_captions();
    apply_styles();
}

// The status dot, its line and the RTSS button to its right.
void MetricsPanel::build_status_row(QVBoxLayout* outer) {
    auto* status_row = new QHBoxLayout();
    status_row->setSpacing(8);
    dot_ = new QLabel(QStringLiteral("●"), this);
    dot_->setFont(sized(font(), 14, false));
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    status_->setFont(sized(font(), 12, false));
    status_->setWordWrap(true);
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    rtss_button_ = new QPushButton(this);
    rtss_button_->setObjectName("RtssButton");
    rtss_button_->setFixedSize(110, 28);
    rtss_button_->setFont(sized(font(), 12, true));
    rtss_button_->setCursor(Qt::PointingHandCursor);
    rtss_button_->setAutoDefault(false);
    rtss_button_->hide();
    status_row->addWidget(dot_, 0, Qt::AlignTop);
    status_row->addWidget(status_, 1);
    status_row->addWidget(rtss_button_, 0, Qt::AlignTop);
    outer->addLayout(status_row);
}

// Where RTSS is missing: what it is for and the link to its download page.
void MetricsPanel::build_rtss_help(QVBoxLayout* outer) {
    help_ = new QFrame(this);
    help_->setObjectName("RtssHelp");
    auto* help_layout = new QVBoxLayout(help_);
    help_layout->setContentsMargins(0, 2, 0, 2);
    help_layout->setSpacing(4);
    help_text_ = new QLabel(help_);
    help_text_->setTextFormat(Qt::PlainText);
    help_text_->setFont(sized(font(), 12, false));
    help_text_->setWordWrap(true);
    help_text_->setMaximumWidth(520);
    link_ = new QLabel(help_);
    link_->setTextFormat(Qt::PlainText);
    QFont link_font = sized(font(), 12, false);
    link_font.setUnderline(true);
    link_->setFont(link_font);
    link_->setCursor(Qt::PointingHandCursor);
    link_->installEventFilter(this);
    help_layout->addWidget(help_text_);
    help_layout->addWidget(link_);
    help_->hide();
    outer->addWidget(help_);
}

// The rings and cards, in an area that scrolls vertically only.
void MetricsPanel::build_scroll_area(QVBoxLayout* outer) {
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("MetricsScroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget();
    content->setObjectName("MetricsContent");
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(0, 4, 6, 4);
    content_layout->setSpacing(12);
    build_rings(content, content_layout);
    build_cards(content, content_layout);
    content_layout->addStretch(1);
    scroll_->setWidget(content);
    // The scroll area scrolls vertically only, so the grid's own minimum width
    // with two columns of rings is the area's; wider, the rings take four
    // (a 1920 px screen at scale 2 leaves the window 960 logical px).
    ring_columns_ = 2;
    reflow_rings();
    scroll_->setMinimumWidth(content->minimumSizeHint().width() + scroll_->verticalScrollBar()->sizeHint().width() + 2);
    scroll_->installEventFilter(this);
    outer->addWidget(scroll_, 1);
}

void MetricsPanel::build_rings(QWidget* content, QVBoxLayout* content_layout) {
    ring_grid_ = new QGridLayout();
    ring_grid_->setHorizontalSpacing(8);
    ring_grid_->setVerticalSpacing(8);
    for (std::size_t i = 0; i < RING_COUNT; ++i) rings_[i] = new RingGauge(content, palette_);
    ring(Ring::SOC_TEMP)->hide();
    ring(Ring::IGPU_TEMP)->hide();
    content_layout->addLayout(ring_grid_);
    for (RingGauge* r : rings_) {
        // Slimmer padding so four rings fit beside the console at the window's minimum width.
        if (r->layout()) r->layout()->setContentsMargins(6, 10, 6, 8);
        for (QLabel* l : {r->value_label(), r->title_label()}) {
            l->setTextFormat(Qt::PlainText);
            l->setSizePolicy(QSizePolicy::Ignored, l->sizePolicy().verticalPolicy());
        }
    }
}

void MetricsPanel::build_cards(QWidget* content, QVBoxLayout* content_layout) {
    auto* card_grid = new QGridLayout();
    card_grid->setHorizontalSpacing(12);
    card_grid->setVerticalSpacing(12);
    card_grid->setColumnStretch(0, 1);
    card_grid->setColumnStretch(1, 1);
    for (std::size_t i = 0; i < CARD_COUNT; ++i) {
        cards_[i] = new MetricCard(content, palette_, i18n::t(lang_, CARD_KEYS[i]));
        // The live graph takes the row under the FPS, frame-time, lows and loss cards.
        const int row = CARD_PLACES[i][0] + (CARD_PLACES[i][0] >= 2 ? 1 : 0);
        card_grid->addWidget(cards_[i], row, CARD_PLACES[i][1], 1, CARD_PLACES[i][2]);
    }
    live_graph_ = new LiveGraphCard(content, palette_, lang_);
    card_grid->addWidget(live_graph_, 2, 0, 1, 2);
    const int value_pt[CARD_COUNT] = {0, 0, 0, 0, 26, 22, 16};
    for (std::size_t i = 0; i < CARD_COUNT; ++i) {
        MetricCard* c = cards_[i];
        if (value_pt[i] > 0) c->value_label()->setFont(sized(c->value_label()->font(), value_pt[i], true));
        // Texts from outside (process names, SSIDs) are never markup, and a long
        // one is cut at the card's edge instead of widening the grid.
        for (QLabel* l : {c->title_label(), c->value_label(), c->sub_label(), c->low_label()}) {
            l->setTextFormat(Qt::PlainText);
            l->setSizePolicy(QSizePolicy::Ignored, l->sizePolicy().verticalPolicy());
            l->setMinimumWidth(0);
        }
    }
    // The lows card's second line says which figure it shows: wrapped, never cut.
    card(Card::LOWS)->sub_label()->setWordWrap(true);
    for (MetricCard* c : cards_) fitted_.emplace_back(c->value_label(), c->value_label()->font().pointSize());
    for (RingGauge* r : rings_) fitted_.emplace_back(r->value_label(), r->value_label()->font().pointSize());
    for (auto& [label, pt] : fitted_) label->installEventFilter(this);
    design_widths_.resize(fitted_.size());
    content_layout->addLayout(card_grid);
}

MetricsPanel::~MetricsPanel() = default;

// Linux has no RTSS: the same place explains how to start a game with the
// probe, with the two launch lines ready to copy.
void MetricsPanel::build_probe_help() {
    probe_help_ = new QFrame(this);
    probe_help_->setObjectName("ProbeHelp");
    auto* box = new QVBoxLayout(probe_help_);
    box->setContentsMargins(0, 2, 0, 2);
    box->setSpacing(4);
    auto text_label = [this](int pt) {
        auto* l = new QLabel(probe_help_);
        l->setTextFormat(Qt::PlainText);
        l->setFont(sized(font(), pt, false));
        l->setWordWrap(true);
        return l;
    };
    probe_msg_ = text_label(12);
    probe_hint_ = text_label(11);
    box->addWidget(probe_msg_);
    box->addWidget(probe_hint_);
    bool installed = false;
    if (hooks_.probe_installed) {
        installed = hooks_.probe_installed();
    } else if (auto manifest =
                   telemetry::probe_manifest_path([](const std::string& name) { return platform::get_env(name); })) {
        std::error_code ec;
        installed = std::filesystem::exists(*manifest, ec);
    }
    if (installed) {
        // Set up already: one line says what is missing and opens the launch lines.
        probe_fold_ = new QPushButton(probe_help_);
        probe_fold_->setObjectName("ProbeFold");
        probe_fold_->setFlat(true);
        probe_fold_->setCursor(Qt::PointingHandCursor);
        probe_fold_->setFont(sized(font(), 12, false));
        box->insertWidget(0, probe_fold_);
        connect(probe_fold_, &QPushButton::clicked, this, [this] { set_probe_help_open(!probe_help_open_); });
    }
    const QFont mono = sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 11, false);
    auto command_row = [&](QLabel*& label, QLabel*& line, QPushButton*& copy) {
        label = text_label(11);
        box->addWidget(label);
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        line = new QLabel(probe_help_);
        line->setObjectName("ProbeLine");
        line->setTextFormat(Qt::PlainText);
        line->setFont(mono);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // A long library path is shortened in the middle (whole in the tooltip and on the clipboard).
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->setMinimumWidth(0);
        copy = new QPushButton(probe_help_);
        copy->setObjectName("ProbeCopy");
        copy->setFont(sized(font(), 11, true));
        copy->setCursor(Qt::PointingHandCursor);
        copy->setAutoDefault(false);
        row->addWidget(line, 1);
        row->addWidget(copy, 0);
        box->addLayout(row);
    };
    command_row(probe_steam_label_, probe_steam_line_, probe_steam_copy_);
    command_row(probe_gl_label_, probe_gl_line_, probe_gl_copy_);
    connect(probe_steam_copy_, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(q(i18n::t(lang_, "probe_steam_line"))); });
    connect(probe_gl_copy_, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(q(probe_gl_text())); });
    probe_gl_line_->installEventFilter(this);
    if (probe_fold_) set_probe_help_open(false);
    probe_help_->hide();
    if (auto* outer = qobject_cast<QVBoxLayout*>(layout())) outer->addWidget(probe_help_);
}

void MetricsPanel::set_probe_help_open(bool open) {
    if (!probe_fold_) return;
    probe_help_open_ = open;
    for (QWidget* w :
         std::initializer_list<QWidget*>{probe_msg_, probe_steam_label_, probe_steam_line_, probe_steam_copy_,
                                         probe_gl_label_, probe_gl_line_, probe_gl_copy_})
        w->setVisible(open);
    probe_hint_->setVisible(false);  // installed: the set-up line has done its work
    probe_fold_->setText(q(i18n::t(lang_, open ? "probe_fold_hide" : "probe_fold_show")));
    probe_fold_->setAccessibleName(probe_fold_->text());
}

void MetricsPanel::elide_gl_line() {
    const QString full = q(probe_gl_text());
    const int room = probe_gl_line_->contentsRect().width() - 12;  // the style sheet's padding
    const QString shown = room > 0 ? probe_gl_line_->fontMetrics().elidedText(full, Qt::ElideMiddle, room) : full;
    if (probe_gl_line_->text() != shown) probe_gl_line_->setText(shown);
}

std::string MetricsPanel::probe_gl_text() const {
    return common::substitute(i18n::t(lang_, "probe_gl_line"), {{"lib", probe_library_}});
}

// A value wider than its card (a narrow window, "6.95 ms" in the half-width
// card) is set smaller rather than cut; it goes back up when there is room.
void MetricsPanel::fit_value(QLabel* label, int design_pt) {
    const int room = label->contentsRect().width();
    if (room <= 0) return;
    // Most polls: the label has its design size and the text fits in it.
    if (label->font().pointSize() == design_pt) {
        QHash<QString, int>* widths = nullptr;
        for (std::size_t i = 0; i < fitted_.size() && i < design_widths_.size(); ++i)
            if (fitted_[i].first == label) widths = &design_widths_[i];
        const QString text = label->text();
        int width = 0;
        if (auto it = widths ? widths->constFind(text) : QHash<QString, int>::const_iterator();
            widths && it != widths->cend()) {
            width = *it;
        } else {
            width = label->fontMetrics().horizontalAdvance(text);
            if (widths) {
                constexpr qsizetype KEPT = 256;  // texts per label; more are a changing name, not a figure
                if (widths->size() >= KEPT) widths->clear();
                widths->insert(text, width);
            }
        }
        if (width <= room) return;
    }
    constexpr int SMALLEST_PT = 10;
    QFont f = label->font();
    int pt = design_pt;
    for (; pt > SMALLEST_PT; --pt) {
        f.setPointSize(pt);
        if (QFontMetrics(f).horizontalAdvance(label->text()) <= room) break;
    }
    if (pt < SMALLEST_PT) pt = SMALLEST_PT;
    if (label->font().pointSize() != pt) {
        // Set smaller, the line keeps the height it has at its design size
        // (px): a changing text (the background processes) would otherwise
        // move every card under it and repaint the whole page on each walk.
        if (label->font().pointSize() == design_pt) label->setMinimumHeight(label->sizeHint().height());
        if (pt == design_pt) label->setMinimumHeight(0);
        f.setPointSize(pt);
        label->setFont(f);
    }
}

void MetricsPanel::reflow_rings() {
    for (RingGauge* r : rings_) ring_grid_->removeWidget(r);
    for (int col = 0; col < 4; ++col) ring_grid_->setColumnStretch(col, col < ring_columns_ ? 1 : 0);
    for (std::size_t i = 0; i < RING_COUNT; ++i)
        ring_grid_->addWidget(rings_[i], static_cast<int>(i) / ring_columns_, static_cast<int>(i) % ring_columns_);
}

bool MetricsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watched_window_ && event->type() == QEvent::WindowStateChange && unshown_) {
        // Back from minimised: what came meanwhile, once the state has settled.
        QMetaObject::invokeMethod(
            this, [this] { show_unshown(); }, Qt::QueuedConnection);
    }
    if (watched == scroll_ && event->type() == QEvent::Resize) {
        // Measured on the area with its scroll bar counted in, so showing or
        // hiding the bar never flips the layout back and forth.
        int ring_min = 0;
        for (RingGauge* r : rings_) ring_min = std::max(ring_min, r->minimumSizeHint().width());
        const QMargins m = scroll_->widget()->layout()->contentsMargins();
        const int four = 4 * ring_min + 3 * ring_grid_->horizontalSpacing() + m.left() + m.right() +
                         scroll_->verticalScrollBar()->sizeHint().width() + 2;
        const int columns = scroll_->width() >= four ? 4 : 2;
        if (columns != ring_columns_) {
            ring_columns_ = columns;
            reflow_rings();
        }
    }
    if (event->type() == QEvent::Resize && probe_gl_line_ && watched == probe_gl_line_) elide_gl_line();
    if (event->type() == QEvent::Resize) {
        for (auto& [label, pt] : fitted_)
            if (watched == label) fit_value(label, pt);
    }
    if (event->type() == QEvent::FontChange) {  // another face or size: measured anew
        for (std::size_t i = 0; i < fitted_.size() && i < design_widths_.size(); ++i)
            if (watched == fitted_[i].first) design_widths_[i].clear();
    }
    if (watched == link_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        open_download_page();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MetricsPanel::open_download_page() {
    std::string url = i18n::t(lang_, "rtss_download_url");
    if (url.empty()) url = telemetry::RTSS_DOWNLOAD_URL;
    if (hooks_.open_link) {
        platform::shell_open(url, hooks_.open_link);
    } else {
        platform::shell_open(url);
    }
}

void MetricsPanel::update_snapshot(const telemetry::HardwareSnapshot& snap, double cpu_warn, double cpu_crit,
                                   double gpu_warn, double gpu_crit, double ft_warn) {
    const DashboardThresholds th{cpu_warn, cpu_crit, gpu_warn, gpu_crit, ft_warn};
    live_graph_->add_snapshot(snap, ft_warn);
    const DashboardPlatform where{windows_, windows_ && hooks_.rtss_installed()};
    DashboardView view = compute_dashboard_view(snap, th, palette_, lang_, state_, where);
    if (off_screen()) {
        unshown_ = std::move(view);
        return;
    }
    unshown_.reset();
    show_view(view);
}

// Once the window has been on the screen: this page is not shown, or the
// window is minimised or put away in the tray.
bool MetricsPanel::off_screen() const {
    const QWidget* w = window();
    return w->testAttribute(Qt::WA_WState_Created) && (!isVisible() || w->isMinimized());
}

void MetricsPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (watched_window_ != window()) {
        if (watched_window_) watched_window_->removeEventFilter(this);
        watched_window_ = window();
        watched_window_->installEventFilter(this);
    }
    show_unshown();
}

void MetricsPanel::show_unshown() {
    if (!unshown_ || off_screen()) return;
    const DashboardView view = std::move(*unshown_);
    unshown_.reset();
    show_view(view);
}

void MetricsPanel::show_view(const DashboardView& view) {
    for (std::size_t i = 0; i < RING_COUNT; ++i) show_ring(view.rings[i], i);
    for (std::size_t i = 0; i < CARD_COUNT; ++i) show_card(view.cards[i], i);
    if (view.status_text != shown_status_) {
        shown_status_ = view.status_text;
        status_->setText(q(shown_status_));
    }
    if (view.dot_color != shown_dot_) {
        shown_dot_ = view.dot_color;
        dot_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(q(shown_dot_)));
    }
    if (view.show_rtss_button != button_shown_) {
        button_shown_ = view.show_rtss_button;
        rtss_button_->setVisible(button_shown_);
    }
    if (view.show_rtss_help != help_shown_) {
        help_shown_ = view.show_rtss_help;
        help_->setVisible(help_shown_);
    }
    if (probe_help_ && view.show_probe_help != probe_help_shown_) {
        probe_help_shown_ = view.show_probe_help;
        probe_help_->setVisible(probe_help_shown_);
    }
}

void MetricsPanel::show_ring(const RingView& view, std::size_t index) {
    auto& shown = shown_rings_[index];
    if (shown && *shown == view) return;
    RingGauge* gauge = rings_[index];
    if (!shown || shown->title != view.title) gauge->set_title(view.title);
    if (!shown || shown->tooltip != view.tooltip) gauge->setToolTip(q(view.tooltip));
    const auto& [label, pt] = fitted_[CARD_COUNT + index];
    const QString before = label->text();
    gauge->set_value(view.value,
                     GaugeValue{view.suffix, view.max_value, colour_or_absent(view.color), view.text_override});
    if (!shown || label->text() != before) fit_value(label, pt);
    if (!shown || shown->visible != view.visible) {
        if (index == static_cast<std::size_t>(Ring::SOC_TEMP) || index == static_cast<std::size_t>(Ring::IGPU_TEMP)) {
            gauge->setVisible(view.visible);
        }
    }
    shown = view;
}

void MetricsPanel::show_card(const CardView& view, std::size_t index) {
    auto& shown = shown_cards_[index];
    if (shown && *shown == view) return;
    cards_[index]->set_values(
        view.main, view.sub, colour_or_absent(view.color),
        CardExtras{colour_or_absent(view.border_color), view.low_text, colour_or_absent(view.low_color)});
    if (!shown || shown->tooltip != view.tooltip) cards_[index]->setToolTip(q(view.tooltip));
    if (!shown || shown->main != view.main) fit_value(fitted_[index].first, fitted_[index].second);
    shown = view;
}

void MetricsPanel::configure_palette(const ThemePalette& palette) {
    palette_ = palette;
    for (auto* r : rings_) r->configure_palette(palette_);
    for (auto* c : cards_) c->configure_palette(palette_);
    live_graph_->configure_palette(palette_);
    // The widgets took their palette defaults: the next snapshot paints every value again.
    for (auto& s : shown_rings_) s.reset();
    for (auto& s : shown_cards_) s.reset();
    shown_dot_.clear();
    apply_styles();
}

void MetricsPanel::update_language(const std::string& lang) {
    lang_ = lang;
    apply_captions();
    live_graph_->update_language(lang_);
    for (auto& s : shown_rings_) s.reset();
    for (auto& s : shown_cards_) s.reset();
    shown_status_.clear();
}

void MetricsPanel::apply_captions() {
    title_->setText(q(i18n::t(lang_, "dashboard_title")));
    desc_->setText(q(i18n::t(lang_, windows_ ? "dashboard_desc" : "dashboard_desc_probe")));
    rtss_button_->setText(q(i18n::t(lang_, "rtss_open_btn")));
    help_text_->setText(q(i18n::t(lang_, "rtss_missing_msg")));
    link_->setText(q(i18n::t(lang_, "rtss_download_link")));
    if (probe_help_) {
        probe_msg_->setText(q(i18n::t(lang_, "probe_missing_msg")));
        probe_hint_->setText(q(i18n::t(lang_, "probe_install_hint")));
        if (probe_fold_)
            probe_fold_->setText(q(i18n::t(lang_, probe_help_open_ ? "probe_fold_hide" : "probe_fold_show")));
        probe_steam_label_->setText(q(i18n::t(lang_, "probe_steam_label")));
        probe_steam_line_->setText(q(i18n::t(lang_, "probe_steam_line")));
        probe_gl_label_->setText(q(i18n::t(lang_, "probe_gl_label")));
        probe_gl_line_->setToolTip(q(probe_gl_text()));
        elide_gl_line();
        for (QPushButton* b : {probe_steam_copy_, probe_gl_copy_}) b->setText(q(i18n::t(lang_, "probe_copy_btn")));
    }
    for (std::size_t i = 0; i < CARD_COUNT; ++i) cards_[i]->title_label()->setText(q(i18n::t(lang_, CARD_KEYS[i])));
    constexpr const char* RING_KEYS[RING_COUNT] = {"cpu_temp", "cpu_load", "ram_usage", "gpu_temp", "gpu_load",
                                                   "vram",     "disk_io",  "ping",      "cpu_soc",  "igpu_temp"};
    for (std::size_t i = 0; i < RING_COUNT; ++i) {
        const std::string caption = i == static_cast<std::size_t>(Ring::CPU_TEMP)
                                        ? cpu_temp_caption(lang_, state_.cpu_caption_source)
                                        : i18n::t(lang_, RING_KEYS[i]);
        rings_[i]->set_title(caption);
    }
}

void MetricsPanel::apply_styles() {
    const ThemePalette& p = palette_;
    rtss_button_->setStyleSheet(
        QStringLiteral("QPushButton#RtssButton { background: %1; color: %3; border: none; border-radius: 8px; }"
                       "QPushButton#RtssButton:hover { background: %2; }")
            .arg(q(p.accent), q(p.accent_hover), q(accent_text(p))));
    scroll_->setStyleSheet(
        QStringLiteral("QScrollArea#MetricsScroll, QWidget#MetricsContent { background: transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(q(p.text)));
    desc_->setStyleSheet(QStringLiteral("color: %1;").arg(q(p.text_dim)));
    status_->setStyleSheet(QStringLiteral("color: %1;").arg(q(p.text)));
    help_text_->setStyleSheet(QStringLiteral("color: %1;").arg(q(p.warning)));
    link_->setStyleSheet(QStringLiteral("color: %1;").arg(q(p.accent)));
    if (probe_help_) {
        probe_msg_->setStyleSheet(QStringLiteral("color: %1;").arg(q(p.warning)));
        if (probe_fold_)
            probe_fold_->setStyleSheet(QStringLiteral("QPushButton#ProbeFold { color: %1; background: transparent;"
                                                      " border: none; text-align: left; padding: 2px 0; }")
                                           .arg(q(p.warning)));
        for (QLabel* l : {probe_hint_, probe_steam_label_, probe_gl_label_})
            l->setStyleSheet(QStringLiteral("color: %1;").arg(q(p.text_dim)));
        probe_help_->setStyleSheet(
            QStringLiteral("QLabel#ProbeLine { color: %1; background: %2; border-radius: 6px; padding: 3px 6px; }"
                           "QPushButton#ProbeCopy { background: %3; color: %5; border: none; border-radius: 6px;"
                           " padding: 3px 12px; }"
                           "QPushButton#ProbeCopy:hover { background: %4; }")
                .arg(q(p.text), q(p.card), q(p.accent), q(p.accent_hover), q(accent_text(p))));
    }
    if (!shown_dot_.empty()) dot_->setStyleSheet(QStringLiteral("color: %1;").arg(q(shown_dot_)));
}

}  // namespace velmora::ui
