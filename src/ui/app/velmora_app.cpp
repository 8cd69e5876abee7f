#include "ui/app/velmora_app.hpp"

#include <chrono>
#include "session/session_analysis.hpp"
#include "ui/app/session_hook.hpp"
#include "ui/pages/session_view.hpp"

#include <cmath>
#include <exception>
#include <limits>
#include <map>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>

#include "ai/prompts.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "i18n/strings.hpp"
#include "ui/app/desktop_shell.hpp"
#include "ui/dialogs/onboarding_tour.hpp"
#include "ui/dialogs/update_dialogs.hpp"
#include "ui/pages/about_panel.hpp"
#include "ui/pages/ai_console.hpp"
#include "ui/pages/history_panel.hpp"
#include "ui/pages/metrics_panel.hpp"
#include "ui/pages/desktop_settings_card.hpp"
#include "ui/pages/overlay_settings_card.hpp"
#include "ui/pages/settings_panel.hpp"
#include "ui/pages/sensors_panel.hpp"
#include "ui/pages/system_info_panel.hpp"
#include "ui/pages/tools_panel.hpp"
#include "common/log.hpp"
#include "ui/qt_translations.hpp"
#include "ui/ui_log.hpp"
#include "ui/widgets/overlay_switch.hpp"
#include "ui/widgets/sidebar.hpp"
#include "ui/widgets/window_chrome.hpp"
#include "version/version.hpp"

namespace velmora::ui {

namespace {

using telemetry::HardwareSnapshot;

// Saves the window's map through the typed store; the map takes what the save filled in.
void save_map(const std::function<void(config::Settings&)>& save, config::Config& map) {
    config::Settings typed = config::settings_from(map);
    save(typed);
    map = config::to_config(typed);
}

// Timers of the Qt event loop; a timer whose window is gone never fires.
class QtScheduler final : public Scheduler {
public:
    explicit QtScheduler(QObject* context) : _context(context) {}
    void call_later(int delay_ms, std::function<void()> fn) override {
        QTimer::singleShot(delay_ms, _context, std::move(fn));
    }
    void post(std::function<void()> fn) override {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
    }

private:
    QObject* _context;
};

// Lower-cased names of programs that are never a game.
const std::set<std::string>& non_game_names() {
    static const std::set<std::string> names{
        "cmd.exe",        "dwm.exe",          "code.exe",           "cursor.exe",
        "devenv.exe",     "taskmgr.exe",      "explorer.exe",       "powershell.exe",
        "searchhost.exe", "textinputhost.exe", "windowsterminal.exe", "shellexperiencehost.exe",
        "applicationframehost.exe",
    };
    return names;
}

std::string text_of(const std::string& lang, const char* key) { return i18n::t(lang, key); }


// How long closing waits, in all, for the pages' running work.
constexpr auto CLOSE_DEADLINE = std::chrono::milliseconds(2000);

}  // namespace

// ---------------------------------------------------------------- queue

// Saves are written one at a time in the order they were asked for: each
// table is the whole configuration of its moment, so a later one must land
// last. Every "settings-save" thread writes whatever is waiting, under the lock.
struct VelmoraApp::SaveQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> waiting;
};

void UiQueue::put(UiItem item) {
    std::lock_guard<std::mutex> g(_mutex);
    _items.push_back(std::move(item));
}

std::optional<UiItem> UiQueue::take() {
    std::lock_guard<std::mutex> g(_mutex);
    if (_items.empty()) return std::nullopt;
    UiItem item = std::move(_items.front());
    _items.pop_front();
    return item;
}

std::size_t UiQueue::size() const {
    std::lock_guard<std::mutex> g(_mutex);
    return _items.size();
}

// ---------------------------------------------------------------- construction

VelmoraApp::VelmoraApp(AppServices services)
    : QMainWindow(nullptr), _services(std::move(services)), _save_queue(std::make_shared<SaveQueue>()) {
    _clock = _services.clock ? _services.clock : &common::system_clock();
    _scheduler = _services.scheduler ? _services.scheduler : std::make_shared<QtScheduler>(this);

    // Configuration, language and theme.
    if (!run_guarded("loading the configuration", [&] { _config = config::to_config(_services.load_settings()); }) ||
        !_config.is_object())
        _config = config::default_config();
    _lang = _cfg_str("language", "pt");
    _theme_mode = _cfg_str("theme", "dark");
    if (!apply_qt_translations(_lang)) log_ui_info("Qt translations", "none found for " + _lang);
    apply_application_theme(_theme_mode);
    _palette = resolve_palette(palette_mode_for(_theme_mode));

    // The window itself.
    setWindowTitle(qstr(text_of(_lang, "app_title")));
    setMaximumSize(16000, 9000);
    // At a scale factor (or on a small screen) the window fits what the screen offers.
    fit_window_to_screen(this, QSize(1280, 760), QSize(1000, 640));
    apply_window_icon(this);
    auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), this);
    f11->setContext(Qt::WindowShortcut);
    connect(f11, &QShortcut::activated, this, [this] { run_guarded("F11", [this] { toggle_zoomed(this); }); });

    // Queue, collector, history, detectors, AI client.
    _queue = std::make_shared<UiQueue>();
    _collector = _services.make_collector(static_cast<int>(_cfg_num("polling_ms", 500)),
                                          _cfg_bool("presentmon_enabled", false), _cfg_bool("lhm_kernel", false));
    // Runs on the collector's thread: it only queues.
    _collector->on_update([queue = _queue](const HardwareSnapshot& s) { queue->put(s); });
    if (!run_guarded("loading the history",
                     [&] { _history = std::make_unique<ai::AnalysisHistory>(_services.history_file, 200, *_clock); }))
        _history = std::make_unique<ai::AnalysisHistory>(std::filesystem::path(), 200, *_clock);
    _sessions = std::make_unique<SessionHook>(
        _services.history_file.empty() ? std::filesystem::path() : _services.history_file.parent_path() / "sessions",
        config::settings_from(_config), [this](const std::string& text, const std::string& game) {
            _say(text, "warning");
            _history->add(ai::AnalysisRecord::create(game, "baseline", "Velmora", text, std::nullopt, std::nullopt,
                                                     std::nullopt, *_clock));
        });
    ai::FpsDropParams fp;
    fp.history_sec = _cfg_num("fps_history_sec", 12);
    fp.lookback_sec = _cfg_num("fps_drop_lookback_sec", 4);
    fp.drop_ratio = _cfg_num("fps_drop_ratio", 0.3);
    fp.min_baseline_fps = _cfg_num("fps_drop_min_baseline", 40);
    fp.cooldown_sec = _cfg_num("fps_drop_cooldown_sec", 45);
    _fps_detector = std::make_unique<ai::FpsDropDetector>(fp, *_clock);
    ai::HitchParams hp;
    hp.history_sec = _cfg_num("fps_history_sec", 12);
    hp.lookback_sec = _cfg_num("hitch_lookback_sec", 4);
    hp.spike_ratio = _cfg_num("hitch_spike_ratio", 2.5);
    hp.abs_spike_ms = _cfg_num("hitch_abs_ms", 50.0);
    hp.cooldown_sec = _cfg_num("hitch_cooldown_sec", 45);
    _hitch_detector = std::make_unique<ai::HitchDetector>(hp, *_clock);
    if (!run_guarded("creating the AI client", [&] { _ai = _services.make_ai(config::settings_from(_config)); }) || !_ai)
        _ai = _services.make_ai(config::default_settings(config::EnvLookup()));

    // Callbacks for the sidebar, the pages and the dialogs.
    _callbacks.navigate = guarded<const std::string&>("navigate", [this](const std::string& k) { _navigate(k); });
    _callbacks.open_rtss = guarded<>("open RTSS", [this] { _on_open_rtss(); });
    _callbacks.chat = guarded<const std::string&>("AI chat", [this](const std::string& q) { _on_ai_chat(q); });
    _callbacks.open_settings = guarded<>("open settings", [this] { _sidebar->set_active("settings"); });
    _callbacks.clear_history = guarded<>("clear history", [this] { _clear_history(); });
    _callbacks.tool_history = guarded<const std::string&, const std::string&, const std::string&>(
        "tool history",
        [this](const std::string& k, const std::string& s, const std::string& t) { _on_tool_history(k, s, t); });
    _callbacks.save = guarded<const config::Config&>("settings save",
                                                     [this](const config::Config& c) { _on_save_settings(c); });
    _callbacks.replay_tour = guarded<>("replay tour", [this] { _show_onboarding(); });
    _callbacks.request_admin = guarded<>("administrator request", [this] { _request_admin(); });
    _callbacks.check_updates = guarded<>("update check", [this] { _check_for_updates(true); });

    // Layout: sidebar | content (dashboard 3 : AI console 2).
    auto* root = new QWidget(this);
    root->setObjectName("velmoraRoot");
    auto* row = new QHBoxLayout(root);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _sidebar = new Sidebar(root, _palette, _lang, _callbacks.navigate);
    row->addWidget(_sidebar);
    if (_services.publish_overlay_state && !_services.frames_from_rtss) {
        _overlay_switch = new OverlaySwitch(_sidebar, _palette, _lang, _cfg_bool("overlay_visible", true),
                                            [this](bool shown) { _on_overlay_switch(shown); });
        _sidebar->layout()->addWidget(_overlay_switch);
    }
    _content = new QWidget(root);
    _content->setObjectName("velmoraContent");
    row->addWidget(_content, 1);
    _grid = new QGridLayout(_content);
    _grid->setContentsMargins(24, 24, 24, 24);
    _grid->setSpacing(24);
    _grid->setRowStretch(0, 1);
    _metrics = new MetricsPanel(_content, _palette, _lang, _callbacks.open_rtss);
    _console = new AiConsole(_content, _palette, _lang, _callbacks.chat, _callbacks.open_settings);
    _console->set_api_key_configured(_ai->configured());
    _history_page = new HistoryPanel(_content, _palette, _lang, *_history, _callbacks.clear_history);
    _tools = new ToolsPanel(_content, _palette, _lang, _callbacks.tool_history);
    {
        // The user's own ping targets live in the settings, kept across starts.
        std::vector<std::string> hosts;
        if (auto it = _config.find("ping_custom_hosts"); it != _config.end() && it->is_array())
            for (const auto& h : *it)
                if (h.is_string()) hosts.push_back(h.get<std::string>());
        _tools->set_custom_hosts(hosts, [this](const std::vector<std::string>& kept) {
            _config["ping_custom_hosts"] = kept;
            run_guarded("ping hosts", [&] { _settings->amend_settings([&](config::Settings& s) { s.ping_custom_hosts = kept; }); });
            _save_in_background(_config, [](std::optional<std::string> error, config::Config) {
                if (error) log_ui_error("ping hosts not saved", *error);
            });
        });
    }
    _system = new SystemInfoPanel(_content, _palette, _lang);
    _sensors = new SensorsPanel(_content, _palette, _lang);
    _settings = new SettingsPanel(_content, _palette, _lang, config::settings_from(_config),
                                  [save = _callbacks.save](const config::Settings& s) { save(config::to_config(s)); },
                                  _callbacks.replay_tour,
                                  _callbacks.request_admin, _callbacks.check_updates);
    // Per-game overlay switches mean something only where the probe draws one.
    if (!_overlay_switch) _settings->overlay_card()->hide();
    _about = new AboutPanel(_content, _palette, _lang);
    _sessions_page = new SessionView(_content, _palette, _lang, _sessions->folder(),
                                     [this] { return session::detector_settings(config::settings_from(_config)); });
    _history_page->set_open_sessions([this] { _callbacks.navigate("sessions"); });
    {
        const auto opts = recorder_options(config::settings_from(_config));
        _sessions_page->set_recording_settings(opts.enabled, static_cast<int>(opts.total_cap_bytes >> 20));
    }
    _sessions_page->on_recording_settings = [this](bool enabled, int cap_mb) {
        run_guarded("recording settings", [&] {
            _config["session_recording"] = enabled;
            _config["session_storage_mb"] = cap_mb;
            save_map(_services.save_settings, _config);
            _sessions->apply_config(config::settings_from(_config), _lang);
        });
    };
    _sessions_page->on_delete_all = [this] { run_guarded("delete sessions", [&] { _sessions->delete_all(); }); };
    _metrics->live_graph()->set_prefs(live_graph_prefs(config::settings_from(_config)));
    _metrics->live_graph()->on_prefs_changed = [this](const LiveGraphPrefs& prefs) {
        run_guarded("graph preferences", [&] {
            config::Settings typed = config::settings_from(_config);
            store_live_graph_prefs(typed, prefs);
            _config = config::to_config(typed);
            save_map(_services.save_settings, _config);
        });
    };
    setCentralWidget(root);
    _hide_pages();
    _show_dashboard_layout();
    _apply_backgrounds();
    {
        DesktopSeams desktop_seams;
        desktop_seams.tray_available = _services.tray_available;
        _desktop = new DesktopShell(this, config::settings_from(_config), _lang, std::move(desktop_seams));
    }
    if (_overlay_switch)
        _desktop->offer_overlay_switch(_overlay_switch->isChecked(), [this](bool shown) { _on_overlay_switch(shown); });

    // Start the collector and the timers.
    run_guarded("starting the collector", [this] { _collector->start(); });
    _later(100, [this] { _poll_ui_queue(); });
    _later(0, [this] { _later(450, [this] { _maybe_show_onboarding(); }); });

    _announce_file_problems();
    _announce_ai_status(false);
    if (_services.frames_from_rtss) {
        _say(text_of(_lang, "rtss_tip"), "info");
        _say(text_of(_lang, "safe_mode_tip"), "info");
    } else if (!_services.probe_installed || !_services.probe_installed()) {
        // Told only while there is something to install.
        _say(text_of(_lang, "probe_install_hint"), "info");
    }
    if (_services.keys_session_only && _services.keys_session_only())
        _say(text_of(_lang, "keys_session_only"), "warning");
    if (_services.frames_from_rtss) _later(200, [this] { _ensure_rtss_on_start(); });
    if (_cfg_bool("update_check_on_startup", true)) _later(3500, [this] { _check_for_updates(false); });
}

VelmoraApp::~VelmoraApp() {
    _stop_collector();
    // One deadline for every page still running work, whatever their number.
    const auto deadline = std::chrono::steady_clock::now() + CLOSE_DEADLINE;
    _tools->set_close_deadline(deadline);
    _system->set_close_deadline(deadline);
    // The pages and dialogs hold references to the history and the callbacks:
    // they go first, before the members they point at.
    for (QDialog* d : findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly)) delete d;
    delete takeCentralWidget();
}

void VelmoraApp::_later(int delay_ms, std::function<void()> fn) {
    QPointer<VelmoraApp> self(this);
    _scheduler->call_later(delay_ms, [self, fn = std::move(fn)] {
        if (self && !self->_closed) run_guarded("timer", fn);
    });
}

void VelmoraApp::_stop_collector() {
    if (_collector_stopped || !_collector) return;
    _collector_stopped = true;
    run_guarded("stopping the collector", [this] { _collector->stop(); });
}

// ---------------------------------------------------------------- helpers

double VelmoraApp::_now() const { return _clock->wall(); }

double VelmoraApp::_cfg_num(const char* key, double fallback) const {
    auto it = _config.find(key);
    if (it == _config.end() || !it->is_number()) return fallback;
    const double v = it->get<double>();
    return std::isfinite(v) ? v : fallback;
}

bool VelmoraApp::_cfg_bool(const char* key, bool fallback) const {
    auto it = _config.find(key);
    if (it == _config.end() || !it->is_boolean()) return fallback;
    return it->get<bool>();
}

std::string VelmoraApp::_cfg_str(const char* key, const std::string& fallback) const {
    auto it = _config.find(key);
    if (it == _config.end() || !it->is_string()) return fallback;
    return it->get<std::string>();
}

void VelmoraApp::_say(const std::string& text, const std::string& level, const std::optional<std::string>& tip) {
    _console->append_message(text, level, tip);
    if (_services.console_observer) _services.console_observer(text, level);
    emit consoleMessage(qstr(text), qstr(level), tip ? qstr(*tip) : QString());
}

void VelmoraApp::_settings_status(const std::string& text, bool error) {
    _settings->set_update_status(text, error);
    emit updateStatus(qstr(text), error);
}

std::vector<QWidget*> VelmoraApp::_pages() const {
    return {_metrics, _console, _history_page, _tools, _system, _sensors, _settings, _about, _sessions_page};
}

QWidget* VelmoraApp::current_page() const { return _shown; }

void VelmoraApp::_apply_backgrounds() {
    const QString bg = qstr(_palette.bg);
    centralWidget()->setStyleSheet(
        QStringLiteral("QWidget#velmoraRoot, QWidget#velmoraContent { background: %1; }").arg(bg));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, qcolor(_palette.bg));
    setPalette(pal);
}

void VelmoraApp::_apply_theme(const std::string& mode) {
    apply_application_theme(mode);
    _palette = resolve_palette(palette_mode_for(mode));
    _apply_backgrounds();
}

// ---------------------------------------------------------------- navigation

void VelmoraApp::_hide_pages() {
    for (QWidget* w : _pages()) {
        _grid->removeWidget(w);
        w->hide();
    }
}

void VelmoraApp::_show_dashboard_layout() {
    // Two thirds for the gauges: enough for four columns of rings at 1000 px.
    _grid->setColumnStretch(0, 2);
    _grid->setColumnStretch(1, 1);
    _grid->addWidget(_metrics, 0, 0);
    _grid->addWidget(_console, 0, 1);
    _metrics->show();
    _console->show();
    _shown = _metrics;
}

void VelmoraApp::_navigate(const std::string& page) {
    _hide_pages();
    QWidget* target = nullptr;
    if (page == "settings")
        target = _settings;
    else if (page == "about")
        target = _about;
    else if (page == "history")
        target = _history_page;
    else if (page == "tools")
        target = _tools;
    else if (page == "system")
        target = _system;
    else if (page == "sensors")
        target = _sensors;
    else if (page == "sessions")
        target = _sessions_page;
    // The sensor-tree inputs are listed only while their page is shown.
    run_guarded("sensor listing", [&] { _collector->set_sensor_listing(target == _sensors); });
    if (!target) {
        _show_dashboard_layout();
        return;
    }
    _grid->setColumnStretch(0, 1);
    _grid->setColumnStretch(1, 0);
    if (target == _history_page) _history_page->refresh();
    if (target == _system) _system->ensure_loaded();
    if (target == _sessions_page) _sessions_page->refresh();
    _grid->addWidget(target, 0, 0, 1, 2);
    target->show();
    _shown = target;
}

// ---------------------------------------------------------------- queue pump and rendering

void VelmoraApp::_poll_ui_queue() {
    while (auto item = _queue->take()) {
        run_guarded("queue item", [&] {
            if (auto* snapshot = std::get_if<HardwareSnapshot>(&*item)) {
                _render_metrics(*snapshot);
                return;
            }
            const AiResult& result = std::get<AiResult>(*item);
            if (result.req_id && (!_current_req_id || *result.req_id != *_current_req_id)) return;  // stale
            _say(result.text, result.level.empty() ? "info" : result.level, result.tip);
            if (result.kind == "fps_drop" || result.kind == "hitch") _desktop->on_diagnosis(result.text);
            _ai_busy = false;
            _console->set_enabled(true);
            _store_history(result);
        });
    }
    _later(100, [this] { _poll_ui_queue(); });
}

void VelmoraApp::_render_metrics(const HardwareSnapshot& snapshot) {
    _last_snapshot = snapshot;
    run_guarded("dashboard", [&] {
        _metrics->update_snapshot(snapshot, _cfg_num("cpu_temp_warning", 85), _cfg_num("cpu_temp_critical", 95),
                                  _cfg_num("gpu_temp_warning", 85), _cfg_num("gpu_temp_critical", 95),
                                  _cfg_num("frametime_warning_ms", 33));
    });
    if (_shown == _sensors) run_guarded("sensors page", [&] { _sensors->show_snapshot(snapshot); });
    run_guarded("session recording", [&] {
        _sessions->on_poll(snapshot, _is_in_game(snapshot), _game_name(&snapshot), config::settings_from(_config), _lang);
    });
    run_guarded("alert check", [&] { _check_alerts(snapshot); });
    run_guarded("FPS drop check", [&] { _check_fps_drop(snapshot); });
    run_guarded("hitch check", [&] { _check_hitch(snapshot); });
    run_guarded("desktop", [&] { _desktop->on_snapshot(snapshot, _is_in_game(snapshot), _game_name(&snapshot)); });
    if (_services.publish_overlay_state)
        run_guarded("overlay state", [&] {
            _services.publish_overlay_state(snapshot, config::settings_from(_config), palette_mode_for(_theme_mode) == "light");
        });
}

bool VelmoraApp::_is_in_game(const HardwareSnapshot& s) const {
    if (s.status == telemetry::ConnectionStatus::NO_GAME || !s.fps_ok) return false;
    if (!common::has_number(s.fps) || *s.fps < 10.0) return false;
    const std::string name = common::lower(common::trim(s.process_name.value_or("")));
    if (name.empty() || name == "n/a" || name == "unknown" || name == "—") return false;
    if (non_game_names().count(name)) return false;
    if (!_services.own_executable_name.empty() && name == common::lower(_services.own_executable_name)) return false;
    return true;
}

std::string VelmoraApp::_game_name(const HardwareSnapshot* s) const {
    if (!s || !s->process_name || s->process_name->empty()) return "—";
    return *s->process_name;
}

void VelmoraApp::_check_alerts(const HardwareSnapshot& s) {
    std::set<std::string> now;
    auto hot = [](const std::optional<double>& v, double limit) {
        return common::has_number(v) && *v != 0.0 && *v >= limit;
    };
    if (hot(s.cpu_temp_c, _cfg_num("cpu_temp_critical", 95))) now.insert("cpu_hot");
    if (hot(s.gpu_temp_c, _cfg_num("gpu_temp_critical", 95))) now.insert("gpu_hot");
    if (hot(s.frametime_ms, _cfg_num("frametime_warning_ms", 33)) && _is_in_game(s)) now.insert("frametime");
    for (const std::string& alert : now) {
        if (_active_alerts.count(alert)) continue;
        std::string text;
        if (alert == "cpu_hot")
            text = common::substitute(text_of(_lang, "alert_cpu_hot"), {{"temp", common::fixed(*s.cpu_temp_c, 0)}});
        else if (alert == "gpu_hot")
            text = common::substitute(text_of(_lang, "alert_gpu_hot"), {{"temp", common::fixed(*s.gpu_temp_c, 0)}});
        else
            text = text_of(_lang, "alert_frametime");
        _say(text, alert == "frametime" ? "warning" : "critical");
        _desktop->on_alert(text);
    }
    _active_alerts = std::move(now);
}

void VelmoraApp::_check_fps_drop(const HardwareSnapshot& s) {
    if (!_is_in_game(s)) {
        _fps_detector->push(s);  // keeps its history current
        return;
    }
    auto event = _fps_detector->push(s);
    if (event) _desktop->on_drop_detected();
    if (event && _is_in_game(event->during))
        _on_detected(event->detected_at, "fps_drop", event->baseline_fps, event->during.fps.value_or(0.0),
                     event->drop_pct, event->during);
    if (!event || _ai_busy) return;  // an event while an analysis runs is lost
    if (!_is_in_game(event->during)) return;
    _last_fps_drop_time = _now();
    const double during_fps = common::has_number(event->during.fps) ? *event->during.fps : 0.0;
    _say(common::substitute(text_of(_lang, "fps_drop_detected"), {{"before", common::fixed(event->baseline_fps, 0)},
                                                              {"after", common::fixed(during_fps, 0)},
                                                              {"pct", common::fixed(event->drop_pct, 0)}}),
         "warning");
    const std::string prompt = ai::build_fps_drop_prompt(*event, _lang, _cfg_num("fps_drop_lookback_sec", 4));
    AiRequest request;
    request.status_line = true;
    request.event = *event;
    request.prefer_local = _prefer_local_ai();
    request.kind = "fps_drop";
    request.game = _game_name(&event->during);
    request.fps_before = event->baseline_fps;
    request.fps_after = event->during.fps;
    request.drop_pct = event->drop_pct;
    _run_ai_thread(prompt, std::move(request));
}

void VelmoraApp::_check_hitch(const HardwareSnapshot& s) {
    if (!_is_in_game(s)) {
        _hitch_detector->push(s);
        return;
    }
    auto event = _hitch_detector->push(s);
    if (event) _desktop->on_hitch_detected();
    if (event && _is_in_game(event->during))
        _on_detected(event->detected_at, "hitch", event->baseline_ft_ms, event->spike_ft_ms,
                     event->spike_ratio * 100.0, event->during);
    if (!event || _ai_busy) return;
    if (!_is_in_game(event->during)) return;
    if (_now() - _last_fps_drop_time < _cfg_num("hitch_mutex_sec", 5.0)) return;  // muted right after a drop
    _say(common::substitute(text_of(_lang, "hitch_detected"), {{"before", common::fixed(event->baseline_ft_ms, 1)},
                                                           {"after", common::fixed(event->spike_ft_ms, 1)},
                                                           {"ratio", common::fixed(event->spike_ratio, 1)}}),
         "warning");
    const std::string prompt = ai::build_hitch_prompt(*event, _lang, _cfg_num("hitch_lookback_sec", 4));
    AiRequest request;
    request.status_line = true;
    request.event = *event;
    request.prefer_local = _prefer_local_ai();
    request.kind = "hitch";
    request.game = _game_name(&event->during);
    request.fps_before = event->baseline_ft_ms;
    request.fps_after = event->spike_ft_ms;
    request.drop_pct = event->spike_ratio * 100.0;
    _run_ai_thread(prompt, std::move(request));
}

// ---------------------------------------------------------------- AI requests

bool VelmoraApp::_prefer_local_ai() {
    if (_ai->configured()) return false;
    return !_services.internet_available();
}

void VelmoraApp::_on_ai_chat(const std::string& question) {
    if (_ai_busy) {
        _say(text_of(_lang, "ai_busy_wait"), "warning");
        return;
    }
    const HardwareSnapshot snapshot = _last_snapshot.value_or(HardwareSnapshot{});
    AiRequest request;
    std::string prompt;
    if (!common::trim(question).empty()) {
        prompt = ai::build_chat_prompt(snapshot, question, _lang);
        _say(question, "user");
        request.kind = "chat";
        request.question = common::trim(question);
    } else {
        _say(text_of(_lang, "ai_auto_request"), "user");
        prompt = ai::build_auto_prompt(snapshot, _lang);
        request.kind = "manual";
    }
    request.status_line = true;
    request.snapshot = snapshot;
    request.game = _game_name(&snapshot);
    request.prefer_local = _prefer_local_ai();
    _run_ai_thread(prompt, std::move(request));
}

void VelmoraApp::_run_ai_thread(const std::string& prompt, AiRequest request) {
    if (_ai_busy) return;
    _ai_busy = true;
    _console->set_enabled(false);
    if (request.status_line) _say(text_of(_lang, "ai_thinking"), "info");
    const std::string lang = _lang;
    std::optional<HardwareSnapshot> snapshot = request.snapshot ? request.snapshot : _last_snapshot;
    // Ids are the request time; two requests within one clock tick still differ.
    double id = _now();
    if (_current_req_id && id <= *_current_req_id)
        id = std::nextafter(*_current_req_id, std::numeric_limits<double>::infinity());
    _current_req_id = id;

    auto job = [client = _ai, queue = _queue, prompt, request = std::move(request), snapshot, lang, id] {
        AiResult result;
        result.req_id = id;
        result.kind = request.kind;
        result.game = request.game;
        result.question = request.question;
        try {
            ai::AutoRequest args;
            args.event = request.event ? &*request.event : nullptr;
            args.snapshot = snapshot ? &*snapshot : nullptr;
            args.lang = lang;
            args.prefer_local = request.prefer_local;
            args.question = request.question;
            auto [text, source] = client->generate_auto(prompt, args);
            // The source label in brackets leads the answer; the offline analyser
            // already starts its texts with that same tag, which is not doubled.
            const std::string tag = "[" + source + "] ";
            std::string body = common::starts_with(text, tag) ? text : tag + text;
            if (ai::is_analysis_kind(request.kind)) {
                ai::TipContext context;
                context.kind = request.kind;
                context.snapshot = args.snapshot;
                context.event = args.event;
                auto [stripped, tip] = ai::prepare_analysis_tip(body, lang, context);
                body = std::move(stripped);
                result.tip = std::move(tip);
            }
            result.text = std::move(body);
            result.level = request.event ? "warning" : "info";
            result.source = source;
            result.fps_before = request.fps_before;
            result.fps_after = request.fps_after;
            result.drop_pct = request.drop_pct;
        } catch (const std::exception& e) {
            result.text = e.what();
            result.tip.reset();
            result.level = "critical";
            result.source = "error";
        } catch (...) {
            result.text = "unknown error";
            result.tip.reset();
            result.level = "critical";
            result.source = "error";
        }
        queue->put(std::move(result));
    };
    try {
        _services.spawn("ai-worker", std::move(job));
    } catch (const std::exception& e) {
        AiResult failed;
        failed.text = e.what();
        failed.level = "critical";
        failed.req_id = id;
        failed.source = "error";
        _queue->put(std::move(failed));
    }
    _later(70000, [this, id] { _ai_watchdog(id); });
}

void VelmoraApp::_ai_watchdog(double req_id) {
    if (!_ai_busy || !_current_req_id || *_current_req_id != req_id) return;
    _ai_busy = false;
    _console->set_enabled(true);
    _say(text_of(_lang, "ai_timeout"), "critical");
}

void VelmoraApp::_store_history(const AiResult& payload) {
    std::string text = payload.text;
    if (payload.tip && !common::trim(*payload.tip).empty())
        text = ai::append_tip_marker(text, common::trim(*payload.tip), _lang);
    if (common::trim(text).empty()) return;
    // A question's entry shows what was asked, then the answer.
    if (!payload.question.empty())
        text = text_of(_lang, "history_question_label") + ": " + payload.question + "\n\n" + text;
    _history->add(ai::AnalysisRecord::create(payload.game.empty() ? "—" : payload.game,
                                             payload.kind.empty() ? "manual" : payload.kind, payload.source, text,
                                             payload.fps_before, payload.fps_after, payload.drop_pct, *_clock));
}

void VelmoraApp::_on_tool_history(const std::string& kind, const std::string& source, const std::string& text) {
    if (common::trim(text).empty()) return;
    const HardwareSnapshot* last = _last_snapshot ? &*_last_snapshot : nullptr;
    _history->add(ai::AnalysisRecord::create(_game_name(last), kind, source, text, std::nullopt, std::nullopt,
                                             std::nullopt, *_clock));
}

void VelmoraApp::_clear_history() {
    _history->clear();
    _history_page->refresh();
}

// ---------------------------------------------------------------- settings

void VelmoraApp::_on_save_settings(const config::Config& incoming) {
    config::Config updated = incoming.is_object() ? incoming : config::Config::object();
    auto seen = [](const config::Config& c) {
        auto it = c.find("onboarding_seen");
        return it != c.end() && it->is_boolean() && it->get<bool>();
    };
    if (seen(_config) || seen(updated)) updated["onboarding_seen"] = true;  // a save never brings the tour back
    auto lang_it = updated.find("language");
    // The desktop switches (tray, session start) act at once; their notes are said with the save's outcome.
    config::Settings typed = config::settings_from(updated);
    std::vector<std::string> desktop_notes = _desktop->apply_settings(
        typed, config::settings_from(_config), lang_it != updated.end() && lang_it->is_string() ? lang_it->get<std::string>() : "pt");
    updated = config::to_config(typed);
    _settings->save_started();
    _save_in_background(std::move(updated), [this, desktop_notes = std::move(desktop_notes)](
                                                 std::optional<std::string> error, config::Config saved) {
        if (error) {
            // Nothing changes: the settings in use stay those of the last good save.
            log_ui_error("settings not saved", *error);
            _settings->save_finished(error);
        } else {
            _apply_saved_settings(std::move(saved));
            _settings->save_finished(std::nullopt);
        }
        std::string card_note;
        for (const std::string& note : desktop_notes) {
            _say(note, "warning");
            card_note += (card_note.empty() ? "" : "\n") + note;
        }
        _settings->desktop_card()->show_note(card_note);
    });
}

void VelmoraApp::_save_in_background(config::Config table, SaveDone done) {
    QPointer<VelmoraApp> self(this);
    auto write = [self, scheduler = _scheduler, save = [store = _services.save_settings](config::Config& map) { save_map(store, map); },
                  table = std::move(table),
                  done = std::move(done)]() mutable {
        std::optional<std::string> error;
        try {
            save(table);
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = std::string("unknown error");
        }
        scheduler->post([self, error = std::move(error), table = std::move(table), done = std::move(done)]() mutable {
            if (self) run_guarded("settings save", [&] { done(std::move(error), std::move(table)); });
        });
    };
    {
        std::lock_guard<std::mutex> g(_save_queue->mutex);
        _save_queue->waiting.push_back(std::move(write));
    }
    auto drain = [queue = _save_queue] {
        std::lock_guard<std::mutex> g(queue->mutex);
        while (!queue->waiting.empty()) {
            auto next = std::move(queue->waiting.front());
            queue->waiting.pop_front();
            next();
        }
    };
    // A thread that cannot start leaves its save waiting for the next one.
    run_guarded("starting a settings save", [&] { _services.spawn("settings-save", drain); });
}

void VelmoraApp::_apply_saved_settings(config::Config saved) {
    const std::string previous_lang = _lang;
    const std::string previous_theme = _theme_mode;
    _config = std::move(saved);
    _settings->set_settings(config::settings_from(_config));  // the save may have filled gemini_api_key
    _lang = _cfg_str("language", "pt");
    _theme_mode = _cfg_str("theme", "dark");
    _ai = _services.make_ai(config::settings_from(_config));
    _announce_ai_status(true);
    _collector->configure(_cfg_bool("presentmon_enabled", false), _cfg_bool("lhm_kernel", false));
    _sessions->apply_config(config::settings_from(_config), _lang);
    _show_overlay_state();
    const bool theme_changed = _theme_mode != previous_theme;
    const bool lang_changed = _lang != previous_lang;
    if (theme_changed) _apply_theme(_theme_mode);
    if (theme_changed || lang_changed) {
        auto apply = [&](auto* component) {
            if (theme_changed) component->configure_palette(_palette);
            if (lang_changed) component->update_language(_lang);
        };
        apply(_sidebar);
        if (_overlay_switch) apply(_overlay_switch);
        apply(_metrics);
        apply(_console);
        apply(_history_page);
        apply(_tools);
        apply(_system);
        apply(_sensors);
        apply(_settings);
        apply(_about);
        apply(_sessions_page);
    }
    if (lang_changed) {
        setWindowTitle(qstr(text_of(_lang, "app_title")));
        if (!apply_qt_translations(_lang)) log_ui_info("Qt translations", "none found for " + _lang);
    }
    _console->set_api_key_configured(_ai->configured());
    if (_services.keys_session_only && _services.keys_session_only())
        _say(text_of(_lang, "keys_session_only"), "warning");
}

// Saved with the settings, and published at once so a running game follows.
// The sidebar and the tray both show the one state held in the settings.
void VelmoraApp::_on_overlay_switch(bool shown) {
    _config["overlay_visible"] = shown;
    _show_overlay_state();
    run_guarded("overlay switch", [&] { _settings->amend_settings([&](config::Settings& s) { s.overlay_visible = shown; }); });
    _save_in_background(_config, [](std::optional<std::string> error, config::Config) {
        if (error) log_ui_error("overlay switch not saved", *error);
    });
    if (_last_snapshot)
        _services.publish_overlay_state(*_last_snapshot, config::settings_from(_config), palette_mode_for(_theme_mode) == "light");
}

void VelmoraApp::_show_overlay_state() {
    if (!_overlay_switch) return;
    const bool shown = _cfg_bool("overlay_visible", true);
    {
        const QSignalBlocker quiet(_overlay_switch);
        _overlay_switch->setChecked(shown);
    }
    _desktop->set_overlay_shown(shown);
}

void VelmoraApp::_announce_ai_status(bool after_save) {
    if (!_ai->configured()) {
        _say(text_of(_lang, _services.internet_available() ? "ai_using_free_online" : "ai_using_local_offline"), "info");
        return;
    }
    std::string label = _ai->display_name();
    if (after_save) {
        const std::string model = _ai->model();
        if (!model.empty()) label += " (" + model + ")";
    }
    _say(text_of(_lang, "ai_using") + ": " + label, "info");
}

// ---------------------------------------------------------------- onboarding

void VelmoraApp::_maybe_show_onboarding() {
    if (!_cfg_bool("onboarding_seen", false)) _show_onboarding();
}

void VelmoraApp::_show_onboarding() {
    _tour = show_onboarding(this, _palette, _lang, guarded<>("tour: settings", [this] { _tour_go_settings(); }),
                            guarded<>("tour: dismiss", [this] { _tour_dismiss(); }), _tour.data());
}

void VelmoraApp::_tour_dismiss() {
    _tour = nullptr;
    _mark_onboarding_seen();
}

void VelmoraApp::_tour_go_settings() {
    _tour = nullptr;
    _mark_onboarding_seen();
    _sidebar->set_active("settings");
}

void VelmoraApp::_mark_onboarding_seen() {
    _config["onboarding_seen"] = true;
    run_guarded("tour marker", [this] { _settings->amend_settings([](config::Settings& s) { s.onboarding_seen = true; }); });
    _save_in_background(_config, [](std::optional<std::string> error, config::Config) {
        if (error) log_ui_error("tour marker not saved", *error);
    });
}

// ---------------------------------------------------------------- administrator, RTSS

void VelmoraApp::_request_admin() {
    // Said in the console and under the button the user pressed.
    auto tell = [this](const std::string& text, const std::string& level) {
        _say(text, level);
        _settings->set_admin_status(text, level == "critical" || level == "warning");
    };
    if (_services.elevation_exists && !_services.elevation_exists()) {
        // Nothing here grants more rights, and nothing needs them: say what root is for.
        tell(text_of(_lang, "admin_not_needed"), "info");
        return;
    }
    if (_services.is_admin()) {
        tell(text_of(_lang, "already_admin"), "info");
        return;
    }
    // The elevated instance reads the settings from the file: they are saved first,
    // and a save that fails stops the request out loud.
    _save_in_background(_config, [this, tell](std::optional<std::string> error, config::Config) {
        if (error) {
            log_ui_error("administrator request: settings not saved", *error);
            tell(text_of(_lang, "settings_save_failed") + ": " + *error, "critical");
            return;
        }
        if (!_services.request_admin()) tell(text_of(_lang, "admin_cancelled"), "warning");
    });
}

void VelmoraApp::_announce_file_problems() {
    auto say_once = [this](const std::string& text) {
        common::log_warn("{}", text);
        _say(text, "warning");
    };
    if (config::last_load_issue() == config::LoadIssue::UNREADABLE) say_once(text_of(_lang, "config_unreadable"));
    const auto& note = _history->load_note();
    if (note.damaged)
        say_once(common::substitute(text_of(_lang, "history_damaged"), {{"n", std::to_string(note.recovered)}}));
    if (_services.data_folder_problem) {
        std::optional<std::string> problem;
        run_guarded("data folder check", [&] { problem = _services.data_folder_problem(); });
        if (problem) say_once(text_of(_lang, "data_folder_unwritable") + ": " + *problem);
    }
}

void VelmoraApp::_ensure_rtss_on_start() {
    std::string state;
    try {
        state = _services.ensure_rtss_running();
    } catch (...) {
        state = "failed";
    }
    if (state == "missing") {
        _say(text_of(_lang, "rtss_missing_console"), "warning");
    } else if (state == "started") {
        _say(text_of(_lang, "rtss_started_console"), "info");
    } else if (state == "failed") {
        bool installed = false;
        run_guarded("RTSS lookup", [&] { installed = _services.is_rtss_installed(); });
        _say(text_of(_lang, installed ? "rtss_start_failed" : "rtss_missing_console"), "warning");
    }
}

void VelmoraApp::_on_open_rtss() {
    if (!_services.is_rtss_installed()) {
        _say(text_of(_lang, "rtss_missing_console"), "warning");
        return;
    }
    if (_services.launch_rtss())
        _say(text_of(_lang, "rtss_started_console"), "info");
    else
        _say(text_of(_lang, "rtss_start_failed"), "warning");
}

// ---------------------------------------------------------------- updates

void VelmoraApp::_check_for_updates(bool manual) {
    if (_update_check_busy) return;
    const std::string url = common::trim(_cfg_str("update_check_url", ""));
    const std::string upper = common::upper(url);
    if (url.empty() || common::contains(upper, "YOUR_") || common::contains(upper, "OWNER/REPO")) {
        // Not the user's fault, and nothing to fix in a setting: this build has no address yet.
        if (manual) _settings_status(text_of(_lang, "update_check_skipped"), false);
        return;
    }
    _update_check_busy = true;
    if (manual) _settings_status(text_of(_lang, "update_checking"), false);
    QPointer<VelmoraApp> self(this);
    auto job = [self, scheduler = _scheduler, fetch = _services.fetch_latest, url, manual] {
        std::optional<update::LatestRelease> release;
        std::optional<std::string> error;
        std::optional<std::string> refused;  // the text key of a release refused for its signature
        try {
            release = fetch(url);
        } catch (const update::UpdateSignatureError& e) {
            error = e.what();
            refused = e.kind() == update::UpdateSignatureError::Kind::NO_KEY ? "update_signature_no_key"
                                                                              : "update_signature_refused";
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = std::string();
        }
        scheduler->post([self, manual, release, error, refused] {
            if (self)
                run_guarded("update check", [&] { self->_on_update_check_done(manual, release, error, refused); });
        });
    };
    try {
        _services.spawn("update-check", std::move(job));
    } catch (const std::exception& e) {
        _on_update_check_done(manual, std::nullopt, std::string(e.what()));
    }
}

void VelmoraApp::_on_update_check_done(bool manual, std::optional<update::LatestRelease> release,
                                       std::optional<std::string> error, std::optional<std::string> refused) {
    _update_check_busy = false;
    if (refused) {
        // A release we cannot prove is ours is refused out loud, also when the
        // check ran by itself: nothing was downloaded and nothing will be.
        common::log_warn("update refused: {}", error.value_or(""));
        _say(text_of(_lang, refused->c_str()), "warning");
        if (manual) _settings_status(text_of(_lang, refused->c_str()), true);
        return;
    }
    if (error || !release) {
        if (manual) {
            std::string text = text_of(_lang, "update_check_failed");
            if (error && !error->empty()) text += " (" + *error + ")";
            _settings_status(text, true);
        }
        return;
    }
    if (!update::is_update_available(version::VERSION, *release)) {
        if (manual) _settings_status(text_of(_lang, "update_up_to_date"), false);
        return;
    }
    if (manual) {
        const std::string shown = release->version_public().empty() ? release->version() : release->version_public();
        _settings_status(common::substitute(text_of(_lang, "update_available"), {{"version", shown}}), false);
    }
    _show_update_dialog(*release, update::is_below_min_supported(version::VERSION, *release));
}

void VelmoraApp::_show_update_dialog(const update::LatestRelease& release, bool forced) {
    if (_update_dialog) {
        run_guarded("raising the update dialog", [this] {
            _update_dialog->raise();
            _update_dialog->activateWindow();
        });
        return;
    }
    auto* dialog = new UpdateAvailableDialog(
        this, _palette, _lang, release, version::VERSION_PUBLIC, forced,
        guarded<>("update now", [this, release] { _start_update_download(release); }),
        guarded<>("update later", [this] { _update_dialog = nullptr; }));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    _update_dialog = dialog;
    dialog->show();
}

void VelmoraApp::_start_update_download(const update::LatestRelease& release) {
    _update_dialog = nullptr;
    if (_progress_dialog) {
        run_guarded("raising the progress dialog", [this] {
            _progress_dialog->raise();
            _progress_dialog->activateWindow();
        });
        return;
    }
    auto* dialog = new UpdateProgressDialog(this, _palette, _lang, release,
                                            guarded<>("exit for update", [this] { _exit_for_update(); }));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    _progress_dialog = dialog;
    dialog->show();
}

void VelmoraApp::_exit_for_update() {
    _stop_collector();
    run_guarded("closing for the installer", [this] { close(); });
}

// ---------------------------------------------------------------- closing

void VelmoraApp::_on_detected(double at, const std::string& kind, double before, double during, double pct,
                              const HardwareSnapshot& snap) {
    _metrics->live_graph()->add_event(at, kind);
    _sessions->on_event({kind, at, before, during, pct, snap.top_processes, ""});
}

void VelmoraApp::_on_close() {
    _closed = true;
    run_guarded("session end", [&] { _sessions->finish(config::settings_from(_config), _lang); });
    _stop_collector();
}

bool VelmoraApp::event(QEvent* event) {
    if (event->type() == QEvent::ThemeChange && _theme_mode == "system" && _sidebar) {
        run_guarded("desktop theme change", [this] {
            if (!refresh_desktop_theme()) return;
            _apply_theme(_theme_mode);
            _restyle_components();
        });
    }
    return QMainWindow::event(event);
}

void VelmoraApp::_restyle_components() {
    _sidebar->configure_palette(_palette);
    _metrics->configure_palette(_palette);
    _console->configure_palette(_palette);
    _history_page->configure_palette(_palette);
    _tools->configure_palette(_palette);
    _system->configure_palette(_palette);
    _sensors->configure_palette(_palette);
    _settings->configure_palette(_palette);
    _about->configure_palette(_palette);
}

void VelmoraApp::closeEvent(QCloseEvent* event) {
    if (_desktop && _desktop->intercept_close()) {
        event->ignore();  // hidden in the tray; the collector goes on
        return;
    }
    run_guarded("closing", [this] { _on_close(); });
    event->accept();
}

}  // namespace velmora::ui
