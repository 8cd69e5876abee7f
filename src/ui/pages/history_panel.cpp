#include "ui/pages/history_panel.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "ai/tips.hpp"
#include "reports/export_common.hpp"
#include "reports/history_export.hpp"
#include "common/format.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "i18n/strings.hpp"

namespace velmora::ui {
namespace {

constexpr double DAY_SEC = 24.0 * 3600.0;

QDateTime local_time(double ts) { return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ts * 1000.0)); }

// The metric text at the right end of a card's badge row, or empty.
QString badge_metric(const ai::AnalysisRecord& r) {
    const ai::EventFigures& f = r.figures;
    auto or_zero = [](const std::optional<double>& v) { return common::has_number(v) ? *v : 0.0; };
    if (r.kind == "fps_drop" && common::has_number(f.fps_before))
        return qs(common::whole(*f.fps_before) + " \u2192 " + common::whole(or_zero(f.fps_after)) + " FPS (\u2212" +
                  common::whole(or_zero(f.drop_pct)) + "%)");
    if (r.kind == "hitch" && common::has_number(f.baseline_frame_time_ms))
        return qs("FT " + common::fixed(*f.baseline_frame_time_ms, 1) + " \u2192 " +
                  common::fixed(or_zero(f.spike_frame_time_ms), 1) + " ms (\u00d7" +
                  common::fixed(or_zero(f.spike_ratio), 1) + ")");
    return {};
}

// Which palette colour a card's kind label takes: "warning", "accent" or
// "" (text_dim), matched by the list's style sheet.
const char* kind_tone(const std::string& kind) {
    if (kind == "fps_drop" || kind == "hitch" || kind == "baseline") return "warning";
    if (kind == "speed_test" || kind == "ping_test") return "accent";
    return "";
}

// A text cut at `limit` characters on a code point boundary, with "…".
QString display_text(const std::string& text) {
    QString q = qs(text);
    if (q.size() <= HistoryPanel::MAX_CARD_TEXT) return q;
    qsizetype cut = HistoryPanel::MAX_CARD_TEXT;
    if (q[cut - 1].isHighSurrogate()) --cut;
    return q.left(cut) + QString::fromUtf8("\u2026");
}

}  // namespace

const std::vector<std::string>& HistoryPanel::period_keys() {
    static const std::vector<std::string> keys = {"today", "7d", "30d", "all"};
    return keys;
}

HistoryPanel::HistoryPanel(QWidget* parent, const ThemePalette& palette, const std::string& lang,
                           ai::AnalysisHistory& history, std::function<void()> on_clear)
    : QFrame(parent),
      _palette(palette),
      _lang(lang),
      _history(history),
      _on_clear(std::move(on_clear)),
      _dialogs(native_page_dialogs()),
      _clock(&common::system_clock()) {
    _build();
    _apply_language();
    _apply_palette();
    refresh();
}

void HistoryPanel::_build() {
    setObjectName("historyPanel");
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(10);
    _build_header(root);
    _build_toolbar(root);
    _build_pager(root);
    _build_list(root);
    _connect_controls();
}

void HistoryPanel::_build_header(QBoxLayout* root) {
    auto* header = new QHBoxLayout;
    _title = new QLabel(this);
    _clear = new QPushButton(this);
    _clear->setObjectName("history_clear");
    _clear->setFixedWidth(120);
    header->addWidget(_title, 1);
    _sessions = new QPushButton(this);
    _sessions->setObjectName("history_sessions");
    _sessions->hide();
    header->addWidget(_sessions);
    header->addWidget(_clear);
    root->addLayout(header);

    _desc = new QLabel(this);
    _desc->setWordWrap(true);
    root->addWidget(_desc);
}

void HistoryPanel::_build_toolbar(QBoxLayout* root) {
    auto* toolbar = new QHBoxLayout;
    _period_label = new QLabel(this);
    _period_menu = new QComboBox(this);
    _period_menu->setObjectName("history_period");
    _period_menu->setFixedWidth(168);
    _export_selected = new QPushButton(this);
    _export_selected->setObjectName("history_export_selected");
    _export_selected->setFixedWidth(180);
    _export_filtered = new QPushButton(this);
    _export_filtered->setObjectName("history_export_filtered");
    _export_filtered->setFixedWidth(160);
    toolbar->addWidget(_period_label);
    toolbar->addWidget(_period_menu);
    toolbar->addStretch(1);
    toolbar->addWidget(_export_selected);
    toolbar->addWidget(_export_filtered);
    root->addLayout(toolbar);
}

void HistoryPanel::_build_pager(QBoxLayout* root) {
    auto* pager = new QHBoxLayout;
    _count = new QLabel(this);
    _count->setObjectName("history_count");
    _page_label = new QLabel(this);
    _page_label->setObjectName("history_page");
    _prev = new QPushButton(this);
    _prev->setObjectName("history_prev");
    _prev->setFixedWidth(100);
    _next = new QPushButton(this);
    _next->setObjectName("history_next");
    _next->setFixedWidth(100);
    pager->addWidget(_count);
    pager->addStretch(1);
    pager->addWidget(_page_label);
    pager->addWidget(_prev);
    pager->addWidget(_next);
    root->addLayout(pager);
}

void HistoryPanel::_build_list(QBoxLayout* root) {
    _scroll = new QScrollArea(this);
    _scroll->setObjectName("history_scroll");
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list = new QWidget;
    _list->setObjectName("history_list");
    _list_layout = new QVBoxLayout(_list);
    _list_layout->setContentsMargins(0, 0, 8, 0);
    _list_layout->setSpacing(10);
    _message = new QLabel(_list);
    _message->setObjectName("history_message");
    _message->setWordWrap(true);
    _message->hide();
    _list_layout->addWidget(_message);
    _list_layout->addStretch(1);
    _scroll->setWidget(_list);
    root->addWidget(_scroll, 1);
}

void HistoryPanel::_connect_controls() {
    connect(_clear, &QPushButton::clicked, this, [this] { clear_history(); });
    connect(_period_menu, QOverload<int>::of(&QComboBox::activated), this, [this](int i) { _on_period_chosen(i); });
    connect(_export_selected, &QPushButton::clicked, this, [this] { export_selected(); });
    connect(_export_filtered, &QPushButton::clicked, this, [this] { export_filtered(); });
    connect(_prev, &QPushButton::clicked, this, [this] { previous_page(); });
    connect(_next, &QPushButton::clicked, this, [this] { next_page(); });
}

void HistoryPanel::_apply_language() {
    _title->setText(qs(i18n::t(_lang, "history_title")));
    _clear->setText(qs(i18n::t(_lang, "history_clear")));
    _sessions->setText(qs(i18n::t(_lang, "history_open_sessions")));
    _desc->setText(qs(i18n::t(_lang, "history_desc")));
    _period_label->setText(qs(i18n::t(_lang, "history_period")));
    _export_selected->setText(qs(i18n::t(_lang, "history_export_selected")));
    _export_filtered->setText(qs(i18n::t(_lang, "history_export_filtered")));
    _prev->setText(qs(i18n::t(_lang, "history_prev")));
    _next->setText(qs(i18n::t(_lang, "history_next")));
    const QSignalBlocker block(_period_menu);
    _period_menu->clear();
    for (const auto& key : period_keys()) _period_menu->addItem(qs(i18n::t(_lang, "history_period_" + key)));
    const auto& keys = period_keys();
    _period_menu->setCurrentIndex(static_cast<int>(std::find(keys.begin(), keys.end(), _period) - keys.begin()));
}

void HistoryPanel::_apply_palette() {
    const ThemePalette& p = _palette;
    setStyleSheet(QString("QWidget#historyPanel{background:%1;}").arg(qs(p.bg)));
    _title->setStyleSheet(label_style(p.text, 28, true));
    _desc->setStyleSheet(label_style(p.text_dim, 13));
    _period_label->setStyleSheet(label_style(p.text_dim, 12));
    _count->setStyleSheet(label_style(p.text_dim, 12));
    _page_label->setStyleSheet(label_style(p.text_dim, 12));
    for (QPushButton* b : {_clear, _sessions, _export_selected, _export_filtered, _prev, _next})
        b->setStyleSheet(secondary_button_style(p, p.card));
    _period_menu->setStyleSheet(combo_style(p));
    _scroll->setStyleSheet(QString("QScrollArea{background:transparent;}"));
    // One sheet for every card on the list: cards carry no sheets of their
    // own, so building a page does not parse ten sets of rules again.
    const auto c = [](const std::string& hex) { return qs(hex); };
    _list->setStyleSheet(
        QString("QWidget#history_list{background:%1;}").arg(c(p.bg)) +
        QString("QFrame#historyCard{background:%1;border:1px solid %2;border-radius:14px;}"
                "QFrame#historyCard QLabel{background:transparent;border:none;}")
            .arg(c(p.card), c(p.border)) +
        QString("QLabel#game{color:%1;font-size:16pt;font-weight:bold;}").arg(c(p.accent)) +
        QString("QLabel#time,QLabel#source,QLabel#kind{color:%1;font-size:11pt;}").arg(c(p.text_dim)) +
        QString("QLabel#kind[tone=\"warning\"]{color:%1;}QLabel#kind[tone=\"accent\"]{color:%2;}")
            .arg(c(p.warning), c(p.accent)) +
        QString("QLabel#metric{color:%1;font-size:11pt;font-weight:bold;}").arg(c(p.critical)) +
        QString("QPlainTextEdit#text{background:%1;color:%2;border:1px solid %3;border-radius:8px;}")
            .arg(c(p.input_bg), c(p.text), c(p.border)) +
        QString("QFrame#tipStrip{background:%1;border-radius:8px;border:none;}").arg(qs(tip_background(p))) +
        QString("QLabel#tip{color:%1;font-size:12pt;font-weight:bold;}").arg(c(p.warning)) +
        QString("QLabel#history_message{color:%1;font-size:14pt;background:transparent;}").arg(c(p.text_dim)) +
        secondary_button_style(p, p.card, "QPushButton#export") +
        QString("QCheckBox#select::indicator{width:18px;height:18px;border:1px solid %1;border-radius:4px;"
                "background:transparent;}"
                "QCheckBox#select::indicator:checked{background:%2;border-color:%2;}"
                "QCheckBox#select::indicator:hover{border-color:%3;}")
            .arg(c(p.border), c(p.accent), c(p.accent_hover)));
}

void HistoryPanel::update_language(const std::string& lang) {
    _lang = lang;
    _apply_language();
    refresh();
}

void HistoryPanel::configure_palette(const ThemePalette& palette) {
    _palette = palette;
    _apply_palette();
    refresh();
}

std::vector<std::size_t> HistoryPanel::_filtered(const std::vector<ai::AnalysisRecord>& items) const {
    std::vector<std::size_t> out;
    out.reserve(items.size());
    if (_period == "all") {
        for (std::size_t i = 0; i < items.size(); ++i) out.push_back(i);
        return out;
    }
    const double now = _clock->wall();
    double since = 0.0;
    if (_period == "today") {
        const QDateTime midnight(local_time(now).date(), QTime(0, 0));
        since = static_cast<double>(midnight.toMSecsSinceEpoch()) / 1000.0;
    } else if (_period == "7d") {
        since = now - 7 * DAY_SEC;
    } else {
        since = now - 30 * DAY_SEC;
    }
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].timestamp >= since) out.push_back(i);
    return out;
}

void HistoryPanel::set_open_sessions(std::function<void()> open) {
    connect(_sessions, &QPushButton::clicked, this, [open = std::move(open)] { open(); });
    _sessions->show();
}

void HistoryPanel::refresh() {
    setUpdatesEnabled(false);
    const std::vector<ai::AnalysisRecord> items = _history.items();
    const std::vector<std::size_t> filtered = _filtered(items);
    _filtered_count = static_cast<int>(filtered.size());
    if (!_selected.empty()) {
        std::set<std::string> kept;
        for (const std::size_t i : filtered)
            if (_selected.count(items[i].id)) kept.insert(items[i].id);
        _selected = std::move(kept);
    }

    const int total = static_cast<int>(filtered.size());
    const int pages = std::max(1, (total + PAGE_SIZE - 1) / PAGE_SIZE);
    _page = std::clamp(_page, 0, pages - 1);
    const int first = _page * PAGE_SIZE;
    const int last = std::min(total, first + PAGE_SIZE);

    _count->setText(
        qs(common::substitute(i18n::t(_lang, "history_count"), {{"shown", std::to_string(std::max(0, last - first))},
                                                                {"total", std::to_string(total)}})));
    _page_label->setText(
        qs(common::substitute(i18n::t(_lang, "history_page"), {{"page", std::to_string(total > 0 ? _page + 1 : 0)},
                                                               {"pages", std::to_string(total > 0 ? pages : 0)}})));
    _prev->setEnabled(total > 0 && _page > 0);
    _next->setEnabled(total > 0 && _page < pages - 1);
    _export_filtered->setEnabled(total > 0);
    _update_export_selected();

    _message->setText(qs(i18n::t(_lang, items.empty() ? "history_empty" : "history_no_match")));
    _message->setVisible(filtered.empty());
    // Only the records of this page get a card; the card widgets are kept and
    // filled again, so a page switch builds nothing new.
    const std::size_t shown = static_cast<std::size_t>(std::max(0, last - first));
    while (_cards.size() < shown) _cards.push_back(_make_card(_cards.size()));
    for (std::size_t i = 0; i < _cards.size(); ++i) {
        if (i < shown) _fill_card(_cards[i], items[filtered[static_cast<std::size_t>(first) + i]]);
        _cards[i].frame->setVisible(i < shown);
    }
    _scroll->verticalScrollBar()->setValue(0);
    setUpdatesEnabled(true);
}

HistoryPanel::CardWidgets HistoryPanel::_make_card(std::size_t slot) {
    CardWidgets c;
    c.frame = new QFrame(_list);
    c.frame->setObjectName("historyCard");
    auto* col = new QVBoxLayout(c.frame);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(6);

    auto* top = new QHBoxLayout;
    c.check = new QCheckBox(c.frame);
    c.check->setObjectName("select");
    connect(c.check, &QCheckBox::toggled, this, [this, slot](bool on) { set_selected(_cards[slot].id, on); });
    c.game = new QLabel(c.frame);
    c.game->setObjectName("game");
    c.game->setTextFormat(Qt::PlainText);
    c.export_button = new QPushButton(c.frame);
    c.export_button->setObjectName("export");
    c.export_button->setFixedWidth(96);
    connect(c.export_button, &QPushButton::clicked, this, [this, slot] { export_record(_cards[slot].id); });
    c.time = new QLabel(c.frame);
    c.time->setObjectName("time");
    top->addWidget(c.check);
    top->addWidget(c.game, 1);
    top->addWidget(c.export_button);
    top->addWidget(c.time);
    col->addLayout(top);

    auto* badges = new QHBoxLayout;
    c.kind = new QLabel(c.frame);
    c.kind->setObjectName("kind");
    c.source = new QLabel(c.frame);
    c.source->setObjectName("source");
    c.source->setTextFormat(Qt::PlainText);
    c.metric = new QLabel(c.frame);
    c.metric->setObjectName("metric");
    badges->addWidget(c.kind);
    badges->addWidget(c.source);
    badges->addStretch(1);
    badges->addWidget(c.metric);
    col->addLayout(badges);

    c.text = new QPlainTextEdit(c.frame);
    c.text->setObjectName("text");
    c.text->setReadOnly(true);
    c.text->setFixedHeight(96);
    c.text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    col->addWidget(c.text);

    c.strip = new QFrame(c.frame);
    c.strip->setObjectName("tipStrip");
    auto* row = new QHBoxLayout(c.strip);
    row->setContentsMargins(10, 6, 10, 6);
    c.tip = new WrapLabel(c.strip, 720);
    c.tip->setObjectName("tip");
    c.tip->setTextFormat(Qt::PlainText);
    c.tip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    c.tip->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(c.tip, 1);
    row->addStretch(0);
    col->addWidget(c.strip);

    _list_layout->insertWidget(_list_layout->count() - 1, c.frame);
    return c;
}

void HistoryPanel::_fill_card(CardWidgets& c, const ai::AnalysisRecord& r) {
    c.id = r.id;
    c.frame->setProperty("record_id", qs(r.id));
    {
        const QSignalBlocker block(c.check);
        c.check->setChecked(_selected.count(r.id) > 0);
    }
    c.game->setText(qs(r.game));
    c.export_button->setText(qs(i18n::t(_lang, "history_export")));
    c.time->setText(qs(reports::format_timestamp(r.timestamp)));
    c.kind->setText(qs(reports::kind_label(_lang, r.kind)));
    const QString tone = kind_tone(r.kind);
    if (c.kind->property("tone").toString() != tone) {
        c.kind->setProperty("tone", tone);
        c.kind->style()->unpolish(c.kind);  // the colour rule depends on the property
        c.kind->style()->polish(c.kind);
    }
    c.source->setText(r.source.empty() ? QString::fromUtf8("\u2014") : qs(r.source));
    const QString metric = badge_metric(r);
    c.metric->setText(metric);
    c.metric->setVisible(!metric.isEmpty());
    const auto [body, tip] = ai::split_analysis_tip(r.text);
    c.text->setPlainText(display_text(body.empty() ? r.text : body));
    c.tip->setText(tip ? qs(i18n::t(_lang, "ai_tip_label") + " " + *tip) : QString());
    c.strip->setVisible(tip.has_value());
}

void HistoryPanel::_update_export_selected() { _export_selected->setEnabled(!_selected.empty()); }

void HistoryPanel::set_selected(const std::string& id, bool selected) {
    if (selected)
        _selected.insert(id);
    else
        _selected.erase(id);
    _update_export_selected();
}

void HistoryPanel::_on_period_chosen(int index) {
    const QString label = _period_menu->itemText(index);
    std::string key = "all";
    for (const auto& k : period_keys())
        if (qs(i18n::t(_lang, "history_period_" + k)) == label) key = k;
    set_period(key);
}

void HistoryPanel::set_period(const std::string& key) {
    const auto& keys = period_keys();
    _period = std::find(keys.begin(), keys.end(), key) == keys.end() ? "all" : key;
    {
        const QSignalBlocker block(_period_menu);
        _period_menu->setCurrentIndex(static_cast<int>(std::find(keys.begin(), keys.end(), _period) - keys.begin()));
    }
    _page = 0;
    refresh();
}

void HistoryPanel::next_page() {
    const int total = _filtered_count;
    const int pages = std::max(1, (total + PAGE_SIZE - 1) / PAGE_SIZE);
    if (_page < pages - 1) ++_page;
    refresh();
}

void HistoryPanel::previous_page() {
    _page = std::max(0, _page - 1);
    refresh();
}

void HistoryPanel::clear_history() {
    if (_dialogs.confirm &&
        !_dialogs.confirm(this, qs(i18n::t(_lang, "history_clear")), qs(i18n::t(_lang, "history_clear_confirm"))))
        return;
    _selected.clear();
    _page = 0;
    if (_on_clear) {
        _on_clear();
    } else {
        _history.clear();
        refresh();
    }
}

QString HistoryPanel::_now_stamp() const { return local_time(_clock->wall()).toString("yyyyMMdd_HHmmss"); }

void HistoryPanel::export_selected() {
    if (_selected.empty()) {
        _dialogs.info(this, qs(i18n::t(_lang, "history_export_title")), qs(i18n::t(_lang, "history_export_none")));
        return;
    }
    std::vector<ai::AnalysisRecord> picked;
    for (auto& r : _history.items())
        if (_selected.count(r.id)) picked.push_back(std::move(r));
    _export(picked, "Velmora_history_selected_" + _now_stamp());
}

void HistoryPanel::export_filtered() {
    std::vector<ai::AnalysisRecord> items = _history.items();
    std::vector<ai::AnalysisRecord> shown;
    for (const std::size_t i : _filtered(items)) shown.push_back(std::move(items[i]));
    _export(shown, qs("Velmora_history_" + _period + "_") + _now_stamp());
}

void HistoryPanel::export_record(const std::string& id) {
    std::vector<ai::AnalysisRecord> one;
    for (auto& r : _history.items())
        if (r.id == id) {
            one.push_back(std::move(r));
            break;
        }
    QString name;
    if (!one.empty()) {
        const QString slug = safe_file_stem(qs(one.front().game), "entry").left(40);
        name = "Velmora_history_" + slug + "_" + local_time(one.front().timestamp).toString("yyyyMMdd_HHmmss");
    }
    _export(one, name);
}

void HistoryPanel::_export(const std::vector<ai::AnalysisRecord>& records, const QString& suggested) {
    const QString title = qs(i18n::t(_lang, "history_export_title"));
    if (records.empty()) {
        _dialogs.info(this, title, qs(i18n::t(_lang, "history_export_empty")));
        return;
    }
    const QList<FileFilter> filters = {
        {qs(i18n::t(_lang, "system_export_html")), "*.html"},
        {qs(i18n::t(_lang, "system_export_txt")), "*.txt"},
        {qs(i18n::t(_lang, "history_export_json")), "*.json"},
        {qs(i18n::t(_lang, "system_export_all")), "*"},
    };
    QString path = _dialogs.save_file(this, title, suggested, filters, "html");
    if (path.isEmpty()) return;
    path = with_allowed_extension(path, {"txt", "html", "htm", "json"}, "html");
    try {
        const auto written =
            reports::export_history_records(records, _lang, path.toStdU16String(), std::nullopt, *_clock);
        _dialogs.info(this, title, qs(i18n::t(_lang, "history_export_done")) + "\n" + qs(reports::path_utf8(written)));
    } catch (const std::exception& e) {
        common::log_caught("history export");
        _dialogs.error(this, title, qs(i18n::t(_lang, "history_export_failed")) + "\n\n" + qs(e.what()));
    }
}

}  // namespace velmora::ui
