#include "ui/pages/tools_panel.hpp"

#include "common/log.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QResizeEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

#include "common/format.hpp"
#include "common/text.hpp"
#include "i18n/strings.hpp"

namespace velmora::ui {

namespace {

constexpr int PROGRESS_STEPS = 1000;
const char* const SPEED_KIND = "speed_test";
const char* const PING_KIND = "ping_test";
// Below this width the two cards stack in one column instead of scrolling sideways.
constexpr int TWO_COLUMN_MIN_WIDTH = 760;

struct PresetLabel {
    const char* key;
    const char* label_key;
};
constexpr PresetLabel PRESET_LABELS[] = {
    {"default", "ping_preset_default"},
    {"competitive", "ping_preset_competitive"},
    {"overwatch_like", "ping_preset_overwatch"},
    {"stress", "ping_preset_stress"},
    {"quick", "ping_preset_quick"},
};

// Thrown inside a test's own callbacks once the page is gone; the test
// catches it like any failure and returns at once.
struct Cancelled : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

std::string one_decimal_or_dash(const std::string& lang, const std::optional<double>& v) {
    return common::has_number(v) ? common::fixed(*v, 1) : i18n::t(lang, "tool_na");
}

std::string progress_text(const std::string& lang, const std::string& key) {
    if (key == "ping") return i18n::t(lang, "tool_prog_ping");
    if (key == "warmup") return i18n::t(lang, "tool_prog_warmup");
    if (key == "download") return i18n::t(lang, "tool_prog_download");
    if (key == "upload") return i18n::t(lang, "tool_prog_upload");
    if (key == "done") return i18n::t(lang, "tool_prog_done");
    return key;
}

}  // namespace

std::string speed_result_text(const std::string& lang, const network::SpeedTestResult& r) {
    std::string up_srv;
    if (!common::has_number(r.upload_mbps))
        up_srv = i18n::t(lang, "tool_upload_skip");
    else if (!r.upload_server.empty())
        up_srv = " \u00b7 " + r.upload_server;
    return common::substitute(i18n::t(lang, "tool_speed_result"),
                              {{"down", one_decimal_or_dash(lang, r.download_mbps)},
                               {"down_srv", r.download_server.empty() ? "" : " \u00b7 " + r.download_server},
                               {"up", one_decimal_or_dash(lang, r.upload_mbps)},
                               {"up_srv", up_srv},
                               {"ping", one_decimal_or_dash(lang, r.ping_ms)},
                               {"loss", one_decimal_or_dash(lang, r.packet_loss_pct)},
                               {"recv", std::to_string(r.ping_received)},
                               {"sent", std::to_string(r.ping_sent)},
                               {"sec", common::whole(r.duration_sec)}});
}

std::string ping_result_text(const std::string& lang, const network::AdvancedPingResult& r) {
    return common::substitute(i18n::t(lang, "tool_ping_result_adv"),
                              {{"host", r.host_label + " (" + r.host + ")"},
                               {"ping", one_decimal_or_dash(lang, r.ping_ms)},
                               {"pmin", one_decimal_or_dash(lang, r.ping_min_ms)},
                               {"pmax", one_decimal_or_dash(lang, r.ping_max_ms)},
                               {"jitter", one_decimal_or_dash(lang, r.jitter_ms)},
                               {"loss", one_decimal_or_dash(lang, r.packet_loss_pct)},
                               {"high", one_decimal_or_dash(lang, r.high_latency_pct)},
                               {"delay", common::whole(r.acceptable_delay_ms)},
                               {"sent", std::to_string(r.ping_sent)},
                               {"recv", std::to_string(r.ping_received)},
                               {"size", std::to_string(r.packet_size)},
                               {"freq", common::whole(r.frequency)},
                               {"kb", common::fixed(r.data_kb, 1)},
                               {"sec", common::whole(r.duration_sec)}});
}

// ---- the worker side ---------------------------------------------------------

struct ToolsPanel::Job {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable wake;
    std::promise<void> finished;
    std::future<void> finished_future = finished.get_future();

    void check() const {
        if (cancelled.load()) throw Cancelled();
    }
    void cancel() {
        {
            std::lock_guard lock(mutex);
            cancelled.store(true);
        }
        wake.notify_all();
    }
    // A real pause that ends early (and throws) when the test is cancelled.
    void sleep(double seconds) {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, std::chrono::duration<double>(std::max(0.0, seconds)), [this] { return cancelled.load(); });
        if (cancelled.load()) throw Cancelled();
    }
    network::Pinger pinger(network::Pinger inner) {
        if (!inner) inner = network::system_pinger();
        return [this, inner = std::move(inner)](const std::string& host, double timeout, int size) {
            check();
            return inner(host, timeout, size);
        };
    }
};

namespace {

// Forwards to the configured client; a cancelled test stops its transfer at
// the next chunk.
class CancellableHttp final : public platform::HttpClient {
public:
    CancellableHttp(platform::HttpClient& inner, const std::atomic<bool>& cancelled)
        : _inner(inner), _cancelled(cancelled) {}
    platform::HttpResponse send(const platform::HttpRequest& request) override {
        if (_cancelled.load()) throw Cancelled();
        return _inner.send(request);
    }
    platform::HttpResponse stream(const platform::HttpRequest& request,
                                  const platform::HttpChunkFn& on_chunk) override {
        if (_cancelled.load()) throw Cancelled();
        return _inner.stream(request, [&](const char* data, std::size_t size, std::optional<std::size_t> total) {
            if (_cancelled.load()) return false;
            return on_chunk(data, size, total);
        });
    }

private:
    platform::HttpClient& _inner;
    const std::atomic<bool>& _cancelled;
};

}  // namespace

// ---- the page -----------------------------------------------------------------

ToolsPanel::ToolsPanel(QWidget* parent, const ThemePalette& palette, const std::string& lang, HistoryFn on_history)
    : QFrame(parent),
      _palette(palette),
      _lang(lang),
      _on_history(std::move(on_history)),
      _channel(std::make_shared<UiChannel>(this)) {
    _build();
    _apply_language();
    _apply_palette();
    choose_preset(0);
}

ToolsPanel::~ToolsPanel() {
    _channel->close();
    if (!_job) return;
    // A cancelled test holds its own share of the job and reports to nobody;
    // the page waits for it no longer than the window's one closing deadline.
    _job->cancel();
    _job->finished_future.wait_until(_close_deadline.value_or(std::chrono::steady_clock::now() + PAGE_CLOSE_WAIT));
}

void ToolsPanel::use_launcher(std::shared_ptr<session::Launcher> launcher) { _launcher = std::move(launcher); }

void ToolsPanel::set_environment(ToolsEnvironment env) { _env = std::move(env); }

void ToolsPanel::_build_card(Card& card, QWidget* parent, const char* name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    card.frame = frame;
    card.title = new QLabel(frame);
    card.desc = new WrapLabel(frame);
    card.progress = new QProgressBar(frame);
    card.progress->setObjectName("progress");
    card.progress->setRange(0, PROGRESS_STEPS);
    card.progress->setValue(0);
    card.progress->setTextVisible(false);
    card.progress->setFixedHeight(8);
    card.status = new QLabel(frame);
    card.status->setObjectName("status");
    card.result = new QPlainTextEdit(frame);
    card.result->setObjectName("result");
    card.result->setReadOnly(true);
    card.result->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    card.run = new QPushButton(frame);
    card.run->setObjectName("run");
}

void ToolsPanel::_build() {
    setObjectName("toolsPanel");
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(8);
    _title = new QLabel(this);
    _desc = new QLabel(this);
    _desc->setWordWrap(true);
    root->addWidget(_title);
    root->addWidget(_desc);

    auto* body = _build_columns();
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    _columns->addLayout(left, 1);
    _columns->addLayout(right, 1);
    _scroll->setWidget(body);
    root->addWidget(_scroll, 1);

    _build_speed_card(body, left);
    _build_ping_card(body, right);
    _speed.result->setPlainText(qs(i18n::t(_lang, "tool_idle")));
    _ping.result->setPlainText(qs(i18n::t(_lang, "tool_idle")));
    _connect_controls();
}

QWidget* ToolsPanel::_build_columns() {
    _scroll = new QScrollArea(this);
    _scroll->setObjectName("tools_scroll");
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    body->setObjectName("tools_body");
    // Two columns of equal width, each card at the top of its own column, so
    // each card keeps the height its wrapped texts need; one column when narrow.
    _columns = new QBoxLayout(QBoxLayout::LeftToRight, body);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _columns->setContentsMargins(0, 6, 8, 0);
    _columns->setSpacing(16);
    return body;
}

void ToolsPanel::_build_speed_card(QWidget* body, QBoxLayout* column) {
    _build_card(_speed, body, "speedCard");
    _speed.desc->setMaximumWidth(360);
    _speed.result->setFixedHeight(180);
    auto* col = new QVBoxLayout(_speed.frame);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(8);
    col->addWidget(_speed.title);
    col->addWidget(_speed.desc);
    col->addWidget(_speed.progress);
    col->addWidget(_speed.status);
    col->addWidget(_speed.result);
    col->addWidget(_speed.run, 0, Qt::AlignRight);
    col->addStretch(1);
    column->addWidget(_speed.frame);
    column->addStretch(1);
}

void ToolsPanel::_build_ping_card(QWidget* body, QBoxLayout* column) {
    _build_card(_ping, body, "pingCard");
    _ping.desc->setMaximumWidth(400);
    _ping.result->setFixedHeight(140);
    auto* col = new QVBoxLayout(_ping.frame);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(6);
    col->addWidget(_ping.title);
    col->addWidget(_ping.desc);
    _build_slider(col, _packet, {"packet", "ping_packet_size", 32, 1200, 146, 64});
    _build_slider(col, _freq, {"frequency", "ping_frequency", 1, 20, 19, 5});
    _build_slider(col, _duration, {"duration", "ping_duration", 3, 60, 57, 10});
    _build_slider(col, _delay, {"delay", "ping_acceptable", 40, 300, 52, 100});
    _build_server_rows(col);

    _warmup = new QCheckBox(_ping.frame);
    _warmup->setObjectName("warmup");
    _warmup->setChecked(true);
    col->addWidget(_warmup);
    _plan = new WrapLabel(_ping.frame, 400);
    _plan->setObjectName("plan");
    col->addWidget(_plan);
    col->addWidget(_ping.progress);
    col->addWidget(_ping.status);
    col->addWidget(_ping.result);
    col->addWidget(_ping.run, 0, Qt::AlignRight);
    column->addWidget(_ping.frame);
    column->addStretch(1);
}

void ToolsPanel::_build_slider(QBoxLayout* col, SliderRow& row, const SliderSpec& spec) {
    row.key = spec.key;
    row.min = spec.min;
    row.step = (spec.max - spec.min) / spec.steps;
    row.label = new QLabel(_ping.frame);
    row.label->setObjectName(QString(spec.name) + "_label");
    row.slider = new QSlider(Qt::Horizontal, _ping.frame);
    row.slider->setObjectName(spec.name);
    row.slider->setRange(0, spec.steps);
    _set_slider_value(row, spec.initial);
    col->addWidget(row.label);
    col->addWidget(row.slider);
    connect(row.slider, &QSlider::valueChanged, this, [this] { _refresh_slider_labels(); });
}

void ToolsPanel::_build_server_rows(QBoxLayout* col) {
    auto* preset_row = new QHBoxLayout;
    _preset_label = new QLabel(_ping.frame);
    _preset_menu = new QComboBox(_ping.frame);
    _preset_menu->setObjectName("preset");
    _preset_menu->setMinimumWidth(140);
    _preset_menu->setMaximumWidth(200);
    preset_row->addWidget(_preset_label);
    preset_row->addStretch(1);
    preset_row->addWidget(_preset_menu);
    col->addLayout(preset_row);

    auto* server_row = new QHBoxLayout;
    _server_label = new QLabel(_ping.frame);
    _server_menu = new QComboBox(_ping.frame);
    _server_menu->setObjectName("server");
    _server_menu->setMinimumWidth(150);
    _server_menu->setMaximumWidth(240);
    _server_menu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _server_menu->setMinimumContentsLength(14);
    server_row->addWidget(_server_label);
    server_row->addStretch(1);
    server_row->addWidget(_server_menu, 1);
    col->addLayout(server_row);

    // A server of the user's own (a game server), checked before it is kept.
    auto* host_row = new QHBoxLayout;
    _host_entry = new QLineEdit(_ping.frame);
    _host_entry->setObjectName("custom_host");
    _host_entry->setMaxLength(255);
    _host_add = new QPushButton(_ping.frame);
    _host_add->setObjectName("custom_host_add");
    host_row->addWidget(_host_entry, 1);
    host_row->addWidget(_host_add);
    col->addLayout(host_row);
    _host_status = new QLabel(_ping.frame);
    _host_status->setObjectName("custom_host_status");
    _host_status->setWordWrap(true);
    _host_status->hide();
    col->addWidget(_host_status);
    _fill_servers();
}

void ToolsPanel::_connect_controls() {
    connect(_speed.run, &QPushButton::clicked, this, [this] { start_speed_test(); });
    connect(_ping.run, &QPushButton::clicked, this, [this] { start_ping_test(); });
    connect(_preset_menu, QOverload<int>::of(&QComboBox::activated), this, [this](int i) { choose_preset(i); });
    connect(_server_menu, QOverload<int>::of(&QComboBox::activated), this, [this](int i) { choose_server(i); });
    connect(_host_add, &QPushButton::clicked, this, [this] { add_custom_host(); });
    connect(_host_entry, &QLineEdit::returnPressed, this, [this] { add_custom_host(); });
}

void ToolsPanel::_fill_servers() {
    const int at = _server_menu->currentIndex();
    _server_menu->clear();
    for (const auto& s : network::ping_servers()) _server_menu->addItem(qs(s.name + " (" + s.address + ")"));
    for (const auto& host : _custom_hosts)
        _server_menu->addItem(qs(i18n::t(_lang, "ping_custom_server") + " (" + host + ")"));
    _server_menu->setCurrentIndex(std::clamp(at, 0, _server_menu->count() - 1));
}

void ToolsPanel::set_custom_hosts(std::vector<std::string> hosts, HostsFn on_change) {
    _custom_hosts.clear();
    for (const auto& h : hosts)
        if (auto host = ping_host_of(h);
            host && std::find(_custom_hosts.begin(), _custom_hosts.end(), *host) == _custom_hosts.end())
            _custom_hosts.push_back(*host);
    _on_hosts_changed = std::move(on_change);
    _fill_servers();
}

bool ToolsPanel::add_custom_host() {
    const std::optional<std::string> host = ping_host_of(to_std(_host_entry->text()));
    if (!host) {
        _host_status->setText(qs(i18n::t(_lang, "ping_custom_host_bad")));
        _host_status->setStyleSheet(label_style(_palette.critical, 11));
        _host_status->show();
        return false;
    }
    _host_status->hide();
    _host_entry->clear();
    auto it = std::find(_custom_hosts.begin(), _custom_hosts.end(), *host);
    const int builtin = static_cast<int>(network::ping_servers().size());
    if (it == _custom_hosts.end()) {
        _custom_hosts.push_back(*host);
        _fill_servers();
        if (_on_hosts_changed) _on_hosts_changed(_custom_hosts);
        it = _custom_hosts.end() - 1;
    }
    choose_server(builtin + static_cast<int>(it - _custom_hosts.begin()));
    return true;
}

void ToolsPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    _place_columns();
}

void ToolsPanel::_place_columns() {
    const auto direction = width() < TWO_COLUMN_MIN_WIDTH ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (_columns->direction() != direction) _columns->setDirection(direction);
}

void ToolsPanel::_apply_language() {
    const auto t = [this](const char* key) { return qs(i18n::t(_lang, key)); };
    _title->setText(t("tools_title"));
    _desc->setText(t("tools_desc"));
    _speed.title->setText(t("tool_speed_title"));
    _speed.desc->setText(t("tool_speed_desc"));
    _speed.run->setText(t("tool_speed_run"));
    _ping.title->setText(t("tool_ping_title"));
    _ping.desc->setText(t("tool_ping_desc"));
    _ping.run->setText(t("tool_ping_run"));
    _preset_label->setText(t("ping_preset"));
    _server_label->setText(t("ping_server"));
    _warmup->setText(t("ping_warmup"));
    _host_entry->setPlaceholderText(t("ping_custom_host_hint"));
    _host_entry->setAccessibleName(t("ping_custom_host_hint"));
    _host_add->setText(t("ping_custom_host_add"));
    if (!_host_status->isHidden()) _host_status->setText(t("ping_custom_host_bad"));
    _fill_servers();
    // The shown preset keeps its position; "Default" when none was chosen yet.
    _preset_menu->clear();
    for (const auto& p : PRESET_LABELS) _preset_menu->addItem(t(p.label_key));
    _preset_menu->setCurrentIndex(_preset_index);
    _refresh_slider_labels();
}

void ToolsPanel::update_language(const std::string& lang) {
    _lang = lang;
    // The menu shows the new language's labels; every preset has one in each
    // language, so the preset shown stays (and the sliders keep their values).
    _apply_language();
}

void ToolsPanel::_apply_palette() {
    const ThemePalette& p = _palette;
    setStyleSheet(QString("QWidget#toolsPanel,QWidget#tools_body{background:%1;}").arg(qs(p.bg)));
    _title->setStyleSheet(label_style(p.text, 28, true));
    _desc->setStyleSheet(label_style(p.text_dim, 13));
    const QString combo = combo_style(p);
    for (Card* c : {&_speed, &_ping}) {
        c->frame->setStyleSheet(card_style(p, c == &_speed ? "speedCard" : "pingCard"));
        c->title->setStyleSheet(label_style(p.text, 16, true));
        c->desc->setStyleSheet(label_style(p.text_dim, 11));
        c->status->setStyleSheet(label_style(p.text_dim, 11));
        c->progress->setStyleSheet(QString("QProgressBar{background:%1;border:none;border-radius:4px;}"
                                           "QProgressBar::chunk{background:%2;border-radius:4px;}")
                                       .arg(qs(p.border), qs(p.accent)));
        c->result->setStyleSheet(
            QString("QPlainTextEdit{background:%1;color:%2;border:1px solid %3;border-radius:8px;}")
                .arg(qs(p.input_bg), qs(p.text), qs(p.border)));
        c->run->setStyleSheet(primary_button_style(p));
    }
    for (SliderRow* r : {&_packet, &_freq, &_duration, &_delay}) {
        r->label->setStyleSheet(label_style(p.text, 12));
        r->slider->setStyleSheet(QString("QSlider::groove:horizontal{height:6px;background:%1;border-radius:3px;}"
                                         "QSlider::sub-page:horizontal{background:%2;border-radius:3px;}"
                                         "QSlider::handle:horizontal{background:%2;width:16px;margin:-5px 0;"
                                         "border-radius:8px;}"
                                         "QSlider::handle:horizontal:hover{background:%3;}")
                                     .arg(qs(p.border), qs(p.accent), qs(p.accent_hover)));
    }
    _preset_label->setStyleSheet(label_style(p.text, 12));
    _server_label->setStyleSheet(label_style(p.text, 12));
    _preset_menu->setStyleSheet(combo);
    _server_menu->setStyleSheet(combo);
    _warmup->setStyleSheet(QString("QCheckBox{color:%1;background:transparent;}"
                                   "QCheckBox::indicator{width:16px;height:16px;border:1px solid %2;border-radius:4px;}"
                                   "QCheckBox::indicator:checked{background:%3;border-color:%3;}")
                               .arg(qs(p.text), qs(p.border), qs(p.accent)));
    _plan->setStyleSheet(label_style(p.text_dim, 11));
    _host_entry->setStyleSheet(QString("QLineEdit{background:%1;color:%2;border:1px solid %3;border-radius:6px;"
                                       "padding:4px 8px;}")
                                   .arg(qs(p.input_bg), qs(p.text), qs(p.border)));
    _host_add->setStyleSheet(secondary_button_style(p, p.input_bg));
    _host_status->setStyleSheet(label_style(p.critical, 11));
}

void ToolsPanel::configure_palette(const ThemePalette& palette) {
    _palette = palette;
    _apply_palette();
}

int ToolsPanel::_slider_value(const SliderRow& row) const { return row.min + row.slider->value() * row.step; }

void ToolsPanel::_set_slider_value(SliderRow& row, double value) {
    // A value between two steps goes to the nearer one (halfway: the even step).
    const double pos = std::nearbyint((value - row.min) / row.step);
    row.slider->setValue(static_cast<int>(std::clamp(pos, 0.0, static_cast<double>(row.slider->maximum()))));
}

void ToolsPanel::_refresh_slider_labels() {
    for (SliderRow* r : {&_packet, &_freq, &_duration, &_delay}) {
        r->label->setText(qs(common::substitute(i18n::t(_lang, r->key), {{"n", std::to_string(_slider_value(*r))}})));
        r->slider->setAccessibleName(r->label->text());
    }
    const network::PingPlan plan =
        network::estimate_ping_plan(_slider_value(_packet), _slider_value(_freq), _slider_value(_duration));
    _plan->setText(
        qs(common::substitute(i18n::t(_lang, "ping_plan_summary"),
                              {{"total", std::to_string(plan.total)}, {"kb", common::fixed(plan.data_kb, 1)}})));
}

void ToolsPanel::choose_preset(int index) {
    const auto& presets = network::ping_presets();
    if (index < 0 || index >= static_cast<int>(std::size(PRESET_LABELS))) index = 0;
    _preset_index = index;
    _preset_menu->setCurrentIndex(index);
    const auto preset = network::find_ping_preset(PRESET_LABELS[index].key);
    const network::PingPreset values = preset ? *preset : presets.front().second;
    for (auto [row, value] : {std::pair{&_packet, static_cast<double>(values.packet)}, std::pair{&_freq, values.freq},
                              std::pair{&_duration, values.duration}, std::pair{&_delay, values.delay}}) {
        const QSignalBlocker block(row->slider);
        _set_slider_value(*row, value);
    }
    _refresh_slider_labels();
}

void ToolsPanel::choose_server(int index) {
    _server_menu->setCurrentIndex(std::clamp(index, 0, _server_menu->count() - 1));
    _refresh_slider_labels();
}

// ---- running a test --------------------------------------------------------------

bool ToolsPanel::_begin(Card& card) {
    if (_busy) {
        card.status->setText(qs(i18n::t(_lang, "tool_busy")));
        return false;
    }
    if (_job) _job->finished_future.wait();  // the last test has posted its end
    _busy = true;
    _speed.run->setEnabled(false);
    _ping.run->setEnabled(false);
    card.progress->setValue(0);
    card.status->setText(qs(i18n::t(_lang, "tool_running")));
    card.result->setPlainText(qs(i18n::t(_lang, "tool_running")));
    return true;
}

void ToolsPanel::_launch(Card&, std::function<void(std::shared_ptr<Job>)> body) {
    _job = std::make_shared<Job>();
    _launcher->start("network-tool", [job = _job, body = std::move(body)] {
        try {
            body(job);
        } catch (...) {
            job->finished.set_value();
            throw;  // the launcher logs it
        }
        job->finished.set_value();
    });
}

void ToolsPanel::start_speed_test() {
    if (!_begin(_speed)) return;
    Card* card = &_speed;
    const std::string lang = _lang;
    _launch(_speed, [channel = _channel, env = _env, lang, card, this](std::shared_ptr<Job> job) {
        network::SpeedTestConfig config = env.speed;
        CancellableHttp http(config.http ? *config.http : platform::default_http_client(), job->cancelled);
        config.http = &http;
        config.pinger = job->pinger(config.pinger);
        const auto progress = [&](const std::string& key, double fraction) {
            job->check();
            channel->post([this, card, key, fraction] { _on_progress(card, key, fraction); });
        };
        const network::SpeedTestResult r =
            network::run_speed_test(env.speed_ping_host, env.speed_ping_count, progress, config);
        if (job->cancelled.load()) return;
        const bool failed = r.error.has_value();
        // The catalogue's words lead; the library's own text follows after a colon.
        std::string text = failed ? i18n::t(lang, "tool_speed_error") + ": " + *r.error : speed_result_text(lang, r);
        channel->post([this, card, text = std::move(text), failed, source = i18n::t(lang, "tool_speed_source")] {
            _finish(card, SPEED_KIND, source, text, failed);
        });
    });
}

void ToolsPanel::start_ping_test() {
    if (!_begin(_ping)) return;
    const auto& servers = network::ping_servers();
    const int at = _server_menu->currentIndex();
    const int builtin = static_cast<int>(servers.size());
    network::PingServer server = servers.front();
    if (at >= 0 && at < builtin)
        server = servers[static_cast<std::size_t>(at)];
    else if (at >= builtin && at - builtin < static_cast<int>(_custom_hosts.size()))
        server = {i18n::t(_lang, "ping_custom_server"), _custom_hosts[static_cast<std::size_t>(at - builtin)]};
    network::AdvancedPingOptions options;
    options.host = server.address;
    options.host_label = server.name;
    options.packet_size = _slider_value(_packet);
    options.frequency = _slider_value(_freq);
    options.duration_sec = _slider_value(_duration);
    options.acceptable_delay_ms = _slider_value(_delay);
    options.warmup_sec = _warmup->isChecked() ? 2.0 : 0.0;
    Card* card = &_ping;
    const std::string lang = _lang;
    _launch(_ping, [channel = _channel, env = _env.ping, options, lang, card, this](std::shared_ptr<Job> job) mutable {
        network::PingTestEnvironment run_env = env;
        run_env.pinger = job->pinger(env.pinger);
        if (env.sleep) {
            run_env.sleep = [j = job.get(), inner = env.sleep](double s) {
                j->check();
                inner(s);
            };
        } else {
            run_env.sleep = [j = job.get()](double s) { j->sleep(s); };
        }
        options.on_progress = [&](const std::string& key, double fraction) {
            job->check();
            channel->post([this, card, key, fraction] { _on_progress(card, key, fraction); });
        };
        const network::AdvancedPingResult r = network::run_advanced_ping_test(options, run_env);
        if (job->cancelled.load()) return;
        const bool failed = r.error.has_value();
        // Every ping went unanswered: the averages are empty, and that is the result.
        const bool no_reply = !failed && r.ping_sent > 0 && r.ping_received == 0;
        std::string text = failed ? i18n::t(lang, "tool_ping_error") + ": " + *r.error : ping_result_text(lang, r);
        if (no_reply)
            text = common::substitute(i18n::t(lang, "tool_ping_no_reply"), {{"host", r.host}}) + "\n\n" + text;
        channel->post(
            [this, card, text = std::move(text), failed, no_reply, source = i18n::t(lang, "history_kind_ping")] {
                _finish(card, PING_KIND, source, text, failed, no_reply ? "tool_ping_no_reply_status" : nullptr);
            });
    });
}

void ToolsPanel::_on_progress(Card* card, const std::string& key, double fraction) {
    card->progress->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * PROGRESS_STEPS)));
    card->status->setText(qs(progress_text(_lang, key)));
}

void ToolsPanel::_finish(Card* card, const std::string& kind, const std::string& source, const std::string& text,
                         bool failed, const char* status_key) {
    if (_job) _job->finished_future.wait();
    _busy = false;
    _speed.run->setEnabled(true);
    _ping.run->setEnabled(true);
    card->progress->setValue(failed ? 0 : PROGRESS_STEPS);
    card->status->setText(qs(i18n::t(_lang, status_key ? status_key : failed ? "tool_failed" : "tool_done")));
    card->result->setPlainText(qs(text));
    _report(kind, source, text);
}

void ToolsPanel::_report(const std::string& kind, const std::string& source, const std::string& text) {
    if (!_on_history || common::trim(text).empty()) return;
    try {
        _on_history(kind, source, text);
    } catch (...) {
        // A failing store must not take the page down with it.
        common::log_caught("network tool result for the history");
    }
}

}  // namespace velmora::ui
