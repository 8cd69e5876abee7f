#include "ui/pages/system_info_panel.hpp"

#include "common/log.hpp"

#include <QHBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>
#include <exception>
#include <future>
#include <thread>

#include "reports/export_common.hpp"
#include "reports/system_inventory_export.hpp"
#include "reports/system_inventory_report.hpp"
#include "common/text.hpp"
#include "platform/thread_name.hpp"
#include "i18n/strings.hpp"

namespace velmora::ui {

namespace {

QString shown_value(const std::string& v) { return common::trim(v).empty() ? QString::fromUtf8("\u2014") : qs(v); }

QLabel* plain_label(const QString& text, QWidget* parent, const char* name) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    return l;
}

}  // namespace

struct SystemInfoPanel::Read {
    std::promise<void> finished;
    std::future<void> finished_future = finished.get_future();
};

SystemInfoPanel::SystemInfoPanel(QWidget* parent, const ThemePalette& palette, const std::string& lang)
    : QFrame(parent),
      _palette(palette),
      _lang(lang),
      _reader([](bool force) { return reports::read_system_inventory(force); }),
      _dialogs(native_page_dialogs()),
      _clock(&common::system_clock()),
      _channel(std::make_shared<UiChannel>(this)) {
    _build();
    _apply_language();
    _apply_palette();
}

SystemInfoPanel::~SystemInfoPanel() {
    _channel->close();
    // A read in progress ends within its own limit and reports to nobody; the
    // page waits for it no longer than the window's one closing deadline.
    if (_read)
        _read->finished_future.wait_until(_close_deadline.value_or(std::chrono::steady_clock::now() + PAGE_CLOSE_WAIT));
}

void SystemInfoPanel::use_launcher(std::shared_ptr<session::Launcher> launcher) { _launcher = std::move(launcher); }

void SystemInfoPanel::_build() {
    setObjectName("systemPanel");
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* heading = new QVBoxLayout;
    _title = new QLabel(this);
    _desc = new QLabel(this);
    _desc->setWordWrap(true);
    heading->addWidget(_title);
    heading->addWidget(_desc);
    header->addLayout(heading, 1);
    _export = new QPushButton(this);
    _export->setObjectName("system_export");
    _export->setFixedWidth(120);
    _export->setEnabled(false);
    _refresh = new QPushButton(this);
    _refresh->setObjectName("system_refresh");
    _refresh->setFixedWidth(120);
    header->addWidget(_export, 0, Qt::AlignTop);
    header->addWidget(_refresh, 0, Qt::AlignTop);
    root->addLayout(header);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName("system_scroll");
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _body = new QWidget;
    _body->setObjectName("system_body");
    _body_layout = new QVBoxLayout(_body);
    _body_layout->setContentsMargins(0, 0, 8, 0);
    _body_layout->setSpacing(12);
    _body_layout->addStretch(1);
    _scroll->setWidget(_body);
    root->addWidget(_scroll, 1);

    _show_status(qs(i18n::t(_lang, "system_loading")));

    connect(_refresh, &QPushButton::clicked, this, [this] { refresh(true); });
    connect(_export, &QPushButton::clicked, this, [this] { export_inventory(); });
}

void SystemInfoPanel::_apply_language() {
    _title->setText(qs(i18n::t(_lang, "system_title")));
    _desc->setText(qs(i18n::t(_lang, "system_desc")));
    _refresh->setText(qs(i18n::t(_lang, "system_refresh")));
    _export->setText(qs(i18n::t(_lang, "system_export")));
}

void SystemInfoPanel::_apply_palette() {
    const ThemePalette& p = _palette;
    setStyleSheet(QString("QWidget#systemPanel,QWidget#system_body{background:%1;}").arg(qs(p.bg)));
    _title->setStyleSheet(label_style(p.text, 28, true));
    _desc->setStyleSheet(label_style(p.text_dim, 13));
    _refresh->setStyleSheet(secondary_button_style(p, p.card));
    _export->setStyleSheet(secondary_button_style(p, p.card));
    if (_status) _status->setStyleSheet(label_style(p.text_dim, 14));
}

void SystemInfoPanel::_clear_body() {
    while (_body_layout->count() > 1) {
        QLayoutItem* item = _body_layout->takeAt(0);
        delete item->widget();
        delete item;
    }
    _status = nullptr;
}

void SystemInfoPanel::_show_status(const QString& text) {
    _clear_body();
    _status = new QLabel(text, _body);
    _status->setObjectName("system_status");
    _status->setWordWrap(true);
    _status->setTextFormat(Qt::PlainText);
    _status->setStyleSheet(label_style(_palette.text_dim, 14));
    _body_layout->insertWidget(0, _status);
}

void SystemInfoPanel::ensure_loaded() {
    if (_inventory || _loading) return;
    refresh(false);
}

void SystemInfoPanel::refresh(bool force) {
    if (_loading) return;
    _loading = true;
    _refresh->setEnabled(false);
    _export->setEnabled(false);
    _show_status(qs(i18n::t(_lang, "system_loading")));
    if (_read) _read->finished_future.wait();  // it has posted its result already
    _read = std::make_shared<Read>();
    _launcher->start("system-inventory", [read = _read, channel = _channel, reader = _reader, force, this] {
        reports::SystemInventory inv;
        try {
            inv = reader(force);
        } catch (const std::exception& e) {
            common::log_caught("system inventory read");
            inv.error = e.what();  // the readers never throw; a stand-in might
        }
        channel->post([this, inv = std::move(inv)]() mutable { _received(std::move(inv)); });
        read->finished.set_value();
    });
}

void SystemInfoPanel::_received(reports::SystemInventory inv) {
    if (_read) _read->finished_future.wait();
    _loading = false;
    _refresh->setEnabled(true);
    _inventory = std::move(inv);
    _render();
}

namespace {

// A card of the page's style with its column: 18 px at the sides, `vertical` above and below.
QVBoxLayout* new_card(QFrame* card, const char* name, const ThemePalette& p, int vertical, int spacing) {
    card->setObjectName(name);
    card->setStyleSheet(card_style(p, name));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, vertical, 18, vertical);
    col->setSpacing(spacing);
    return col;
}

// The computer's name, model and system, and up to five chips under them.
QFrame* hero_card(QWidget* parent, const reports::SystemReport& report, const ThemePalette& p) {
    auto* hero = new QFrame(parent);
    auto* hero_col = new_card(hero, "heroCard", p, 16, 10);
    auto* top = new QHBoxLayout;
    auto* glyph = new QLabel(QString::fromUtf8("\u25a3"), hero);
    glyph->setStyleSheet(label_style(p.accent, 34, true));
    top->addWidget(glyph, 0, Qt::AlignTop);
    auto* identity = new QVBoxLayout;
    auto* name = plain_label(shown_value(report.computer_name), hero, "computer_name");
    name->setStyleSheet(label_style(p.text, 22, true));
    auto* model = plain_label(shown_value(report.model_line), hero, "model_line");
    model->setStyleSheet(label_style(p.text_dim, 12));
    model->setWordWrap(true);
    identity->addWidget(name);
    identity->addWidget(model);
    if (!common::trim(report.os_caption).empty()) {
        auto* os = plain_label(qs(report.os_caption), hero, "os_caption");
        os->setStyleSheet(label_style(p.text_dim, 11));
        identity->addWidget(os);
    }
    top->addLayout(identity, 1);
    hero_col->addLayout(top);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (std::size_t i = 0; i < report.chips.size() && i < 5; ++i) {
        auto* chip = new QFrame(hero);
        chip->setObjectName("chip");
        chip->setStyleSheet(QString("QFrame#chip{background:%1;border:1px solid %2;border-radius:10px;}")
                                .arg(qs(p.input_bg), qs(p.border)));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 4, 10, 4);
        auto* text = plain_label(shown_value(report.chips[i]), chip, "chip_text");
        text->setStyleSheet(label_style(p.text, 11));
        row->addWidget(text);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    hero_col->addLayout(chips);
    return hero;
}

// A section's title (with its badge) over label–value rows between thin lines.
QFrame* section_card(QWidget* parent, const reports::ReportSection& section, const ThemePalette& p) {
    auto* card = new QFrame(parent);
    auto* col = new_card(card, "sectionCard", p, 14, 6);
    auto* head = new QHBoxLayout;
    auto* title = plain_label(shown_value(section.title), card, "section_title");
    title->setStyleSheet(label_style(p.text, 15, true));
    head->addWidget(title, 1);
    if (section.badge && !common::trim(*section.badge).empty()) {
        auto* badge = plain_label(qs(*section.badge), card, "badge");
        badge->setStyleSheet(QString("color:%1;font-size:10pt;font-weight:bold;background:transparent;"
                                     "border:1px solid %1;border-radius:8px;padding:2px 8px;")
                                 .arg(qs(p.accent)));
        head->addWidget(badge, 0, Qt::AlignRight);
    }
    col->addLayout(head);
    for (std::size_t i = 0; i < section.rows.size(); ++i) {
        if (i > 0) {
            auto* line = new QFrame(card);
            line->setObjectName("separator");
            line->setFixedHeight(1);
            line->setStyleSheet(QString("QFrame#separator{background:%1;border:none;}").arg(qs(p.border)));
            col->addWidget(line);
        }
        auto* row = new QHBoxLayout;
        auto* label = plain_label(shown_value(section.rows[i].first), card, "row_label");
        label->setStyleSheet(label_style(p.text_dim, 11));
        auto* value = plain_label(shown_value(section.rows[i].second), card, "row_value");
        value->setStyleSheet(label_style(p.text, 11));
        value->setWordWrap(true);
        value->setMaximumWidth(520);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(label, 0, Qt::AlignVCenter);
        row->addStretch(1);
        row->addWidget(value, 0, Qt::AlignRight);
        col->addLayout(row);
    }
    return card;
}

}  // namespace

void SystemInfoPanel::_render() {
    if (!_inventory) return;
    const reports::SystemInventory& inv = *_inventory;
    if (!inv.error.empty() && inv.cpu.name.empty() && inv.ram.modules.empty()) {
        _show_status(qs(i18n::t(_lang, "system_error") + ": " + inv.error));
        _export->setEnabled(false);
        return;
    }
    setUpdatesEnabled(false);
    _clear_body();
    const reports::SystemReport report = reports::build_system_report(inv, _lang, *_clock);
    _body_layout->insertWidget(_body_layout->count() - 1, hero_card(_body, report, _palette));
    for (const auto& section : report.sections)
        _body_layout->insertWidget(_body_layout->count() - 1, section_card(_body, section, _palette));
    _export->setEnabled(true);
    setUpdatesEnabled(true);
}

void SystemInfoPanel::export_inventory() {
    const QString title = qs(i18n::t(_lang, "system_export"));
    if (!_inventory || _loading) {
        _dialogs.info(this, title, qs(i18n::t(_lang, "system_export_need_data")));
        return;
    }
    const QString safe = safe_file_stem(qs(_inventory->computer_name), "system");
    const QList<FileFilter> filters = {
        {qs(i18n::t(_lang, "system_export_html")), "*.html"},  {qs(i18n::t(_lang, "system_export_txt")), "*.txt"},
        {qs(i18n::t(_lang, "system_export_excel")), "*.xlsx"}, {qs(i18n::t(_lang, "system_export_pdf")), "*.pdf"},
        {qs(i18n::t(_lang, "system_export_all")), "*.*"},
    };
    QString path = _dialogs.save_file(this, title, "Velmora_" + safe + "_inventory", filters, "html");
    if (path.isEmpty()) return;
    path = export_path(path, {"txt", "html", "htm", "xlsx", "pdf"}, "html");
    if (QFileInfo::exists(path) &&
        !_dialogs.confirm(this, title,
                          qs(common::substitute(i18n::t(_lang, "system_export_overwrite"), {{"file", to_std(path)}}))))
        return;
    try {
        const auto written = reports::export_system_inventory(*_inventory, _lang, path.toStdU16String(), std::nullopt,
                                                              *_clock, _export_run);
        _dialogs.info(this, title, qs(i18n::t(_lang, "system_export_done")) + "\n" + qs(reports::path_utf8(written)));
    } catch (const std::exception& e) {
        common::log_caught("system inventory export");
        _dialogs.error(this, title, qs(i18n::t(_lang, "system_export_failed")) + "\n\n" + qs(e.what()));
    }
}

void SystemInfoPanel::update_language(const std::string& lang) {
    _lang = lang;
    _apply_language();
    if (_loading)
        _show_status(qs(i18n::t(_lang, "system_loading")));
    else if (_inventory)
        _render();
}

void SystemInfoPanel::configure_palette(const ThemePalette& palette) {
    _palette = palette;
    _apply_palette();
    if (_inventory && !_loading) _render();
}

}  // namespace velmora::ui
