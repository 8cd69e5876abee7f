#include "ui/pages/sensors_panel.hpp"

#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/format.hpp"
#include "common/text.hpp"
#include "i18n/strings.hpp"

namespace velmora::ui {
namespace {

enum Column { NAME, CURRENT, MIN, MAX, AVG, UNIT, SOURCE, COLUMNS };

// Whole numbers from 100 up, one decimal below, as the dashboard shows them.
QString shown(const std::optional<double>& v) {
    if (!common::has_number(v)) return QStringLiteral("—");
    return qs(common::fixed(*v, std::abs(*v) >= 100.0 ? 0 : 1));
}

// The catalogue key of one of Velmora's own words: "I/O some, 10 s" → "<prefix>i_o_some_10_s".
std::string own_key(const char* prefix, const std::string& words) {
    std::string key = prefix;
    bool gap = false;
    for (char c : common::lower(words)) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum) {
            gap = key.size() > std::string_view(prefix).size();
            continue;
        }
        if (gap) key += '_';
        gap = false;
        key += c;
    }
    return key;
}

}  // namespace

SensorsPanel::SensorsPanel(QWidget* content, const ThemePalette& palette, const std::string& lang, PageDialogs dialogs)
    : QFrame(content), _palette(palette), _lang(lang), _dialogs(std::move(dialogs)) {
    setObjectName("sensors_panel");
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(10);
    _title = new QLabel(this);
    _title->setObjectName("sensors_title");
    root->addWidget(_title);
    _desc = new QLabel(this);
    _desc->setObjectName("sensors_desc");
    _desc->setWordWrap(true);
    root->addWidget(_desc);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(10);
    _filter_box = new QLineEdit(this);
    _filter_box->setObjectName("sensors_filter");
    _filter_box->setClearButtonEnabled(true);
    bar->addWidget(_filter_box, 1);
    _reset = new QPushButton(this);
    _reset->setObjectName("sensors_reset");
    _reset->setCursor(Qt::PointingHandCursor);
    bar->addWidget(_reset);
    _export = new QPushButton(this);
    _export->setObjectName("sensors_export");
    _export->setCursor(Qt::PointingHandCursor);
    bar->addWidget(_export);
    root->addLayout(bar);

    _tree = new QTreeWidget(this);
    _tree->setObjectName("sensors_tree");
    _tree->setColumnCount(COLUMNS);
    _tree->setRootIsDecorated(true);
    _tree->setUniformRowHeights(true);
    _tree->setAlternatingRowColors(false);
    _tree->setSelectionMode(QAbstractItemView::NoSelection);
    _tree->header()->setStretchLastSection(true);
    _tree->header()->setSectionResizeMode(NAME, QHeaderView::Stretch);
    for (int c = CURRENT; c <= AVG; ++c) _tree->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    _tree->header()->setSectionResizeMode(UNIT, QHeaderView::ResizeToContents);
    root->addWidget(_tree, 1);

    connect(_filter_box, &QLineEdit::textChanged, this, [this](const QString& text) { set_filter(text); });
    connect(_reset, &QPushButton::clicked, this, [this] { reset_statistics(); });
    connect(_export, &QPushButton::clicked, this, [this] { _export_clicked(); });

    configure_palette(_palette);
    update_language(_lang);
}

void SensorsPanel::show_snapshot(const telemetry::HardwareSnapshot& snapshot) {
    if (snapshot.sensor_inputs) _stats.add(*snapshot.sensor_inputs);
    _stats.add(telemetry::snapshot_readings(snapshot));
    _refill();
}

void SensorsPanel::reset_statistics() {
    _stats.reset();
    _refill();
}

void SensorsPanel::set_filter(const QString& text) {
    _filter = text.trimmed();
    if (_filter_box->text().trimmed() != _filter) _filter_box->setText(text);
    _refill();
}

bool SensorsPanel::_matches(const telemetry::SensorRow& row) const {
    if (_filter.isEmpty()) return true;
    const auto& r = row.reading;
    for (const std::string& field : {_device_text(r), _name_text(r), r.source, r.unit})
        if (qs(field).contains(_filter, Qt::CaseInsensitive)) return true;
    return false;
}

std::string SensorsPanel::_device_text(const telemetry::SensorReading& r) const {
    return r.own ? i18n::t(_lang, own_key("sensor_dev_", r.device)) : r.device;
}

std::string SensorsPanel::_name_text(const telemetry::SensorReading& r) const {
    return r.own ? i18n::t(_lang, own_key("sensor_", r.name)) : r.name;
}

void SensorsPanel::_refill() {
    // Keep the user's collapsed devices collapsed across refreshes.
    QSet<QString> collapsed;
    for (int i = 0; i < _tree->topLevelItemCount(); ++i)
        if (!_tree->topLevelItem(i)->isExpanded()) collapsed.insert(_tree->topLevelItem(i)->text(NAME));
    _tree->clear();
    QTreeWidgetItem* device = nullptr;
    std::string device_name;
    for (const auto& row : _stats.rows()) {
        if (!_matches(row)) continue;
        const auto& r = row.reading;
        if (!device || r.device != device_name) {
            device_name = r.device;
            const std::string shown_device = _device_text(r);
            device =
                new QTreeWidgetItem(_tree, QStringList{qs(shown_device.empty() ? std::string("—") : shown_device)});
            QFont bold = device->font(NAME);
            bold.setBold(true);
            device->setFont(NAME, bold);
            device->setFirstColumnSpanned(true);
        }
        auto* item = new QTreeWidgetItem(device);
        item->setText(NAME, qs(_name_text(r)));
        item->setText(CURRENT, shown(r.value));
        item->setText(MIN, shown(row.min));
        item->setText(MAX, shown(row.max));
        item->setText(AVG, shown(row.avg));
        item->setText(UNIT, qs(r.unit));
        item->setText(SOURCE, qs(r.source));
        for (int c = CURRENT; c <= AVG; ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    }
    for (int i = 0; i < _tree->topLevelItemCount(); ++i) {
        auto* top = _tree->topLevelItem(i);
        top->setExpanded(!collapsed.contains(top->text(NAME)));
    }
}

std::vector<std::string> SensorsPanel::_header() const {
    std::vector<std::string> h;
    for (const char* key : {"sensors_col_device", "sensors_col_sensor", "sensors_col_current", "sensors_col_min",
                            "sensors_col_max", "sensors_col_avg", "sensors_col_unit", "sensors_col_source"})
        h.push_back(i18n::t(_lang, key));
    return h;
}

bool SensorsPanel::export_csv(const QString& path) {
    std::vector<telemetry::SensorRow> rows;
    for (auto row : _stats.rows()) {
        if (!_matches(row)) continue;
        row.reading.device = _device_text(row.reading);
        row.reading.name = _name_text(row.reading);
        rows.push_back(std::move(row));
    }
    const std::string text = telemetry::sensor_rows_csv(rows, _header());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) && f.flush();
}

void SensorsPanel::_export_clicked() {
    const QString path =
        _dialogs.save_file(this, qstr(i18n::t(_lang, "sensors_export")), QStringLiteral("velmora-sensors.csv"),
                           {FileFilter{QStringLiteral("CSV"), QStringLiteral("*.csv")}}, QStringLiteral("csv"));
    if (path.isEmpty()) return;
    const QString file = with_allowed_extension(path, {QStringLiteral("csv")}, QStringLiteral("csv"));
    const std::map<std::string, std::string> values{{"path", to_std(file)}};
    if (export_csv(file))
        _dialogs.info(this, qstr(i18n::t(_lang, "sensors_export")),
                      qstr(common::substitute(i18n::t(_lang, "sensors_export_done"), values)));
    else
        _dialogs.error(this, qstr(i18n::t(_lang, "sensors_export")),
                       qstr(common::substitute(i18n::t(_lang, "sensors_export_failed"), values)));
}

void SensorsPanel::configure_palette(const ThemePalette& palette) {
    _palette = palette;
    const ThemePalette& p = _palette;
    setStyleSheet(qstr("#sensors_panel{background:transparent;}"
                       "QLabel{background:transparent;color:" +
                       p.text +
                       ";}"
                       "#sensors_title{font-size:28px;font-weight:bold;}"
                       "#sensors_desc{font-size:13px;color:" +
                       p.text_dim +
                       ";}"
                       "#sensors_filter{background:" +
                       p.input_bg + ";color:" + p.text + ";border:1px solid " + p.border +
                       ";border-radius:8px;padding:6px 10px;font-size:13px;}"
                       "#sensors_tree{background:" +
                       p.card + ";color:" + p.text +
                       ";border:none;border-radius:14px;"
                       "font-size:13px;padding:8px;}"
                       "#sensors_tree::item{padding:3px 0;}"
                       "QHeaderView::section{background:" +
                       p.card + ";color:" + p.text_dim +
                       ";border:none;"
                       "border-bottom:1px solid " +
                       p.border + ";padding:6px;font-size:12px;font-weight:bold;}") +
                  primary_button_style(p).replace("QPushButton", "QPushButton#sensors_export") +
                  secondary_button_style(p, p.card, "QPushButton#sensors_reset"));
}

void SensorsPanel::update_language(const std::string& lang) {
    _lang = lang;
    if (_tree) _refill();
    _title->setText(qstr(i18n::t(_lang, "sensors_title")));
    _desc->setText(qstr(i18n::t(_lang, "sensors_desc")));
    _filter_box->setPlaceholderText(qstr(i18n::t(_lang, "sensors_filter")));
    _reset->setText(qstr(i18n::t(_lang, "sensors_reset")));
    _export->setText(qstr(i18n::t(_lang, "sensors_export")));
    QStringList labels;
    for (const char* key : {"sensors_col_sensor", "sensors_col_current", "sensors_col_min", "sensors_col_max",
                            "sensors_col_avg", "sensors_col_unit", "sensors_col_source"})
        labels << qstr(i18n::t(_lang, key));
    _tree->setHeaderLabels(labels);
}

}  // namespace velmora::ui
