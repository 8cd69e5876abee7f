#include "ui/app/velmora_app.hpp"

#include <algorithm>
#include <chrono>
#include <exception>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>

#include "i18n/strings.hpp"
#include "config/paths.hpp"
#include "session/recording.hpp"
#include "session/session_analysis.hpp"
#include "ui/app/desktop_shell.hpp"
#include "ui/dialogs/onboarding_tour.hpp"
#include "ui/dialogs/update_dialogs.hpp"
#include "ui/pages/about_panel.hpp"
#include "ui/pages/ai_console.hpp"
#include "ui/pages/desktop_settings_card.hpp"
#include "ui/pages/history_panel.hpp"
#include "ui/pages/metrics_panel.hpp"
#include "ui/pages/overlay_settings_card.hpp"
#include "ui/pages/sensors_panel.hpp"
#include "ui/pages/session_view.hpp"
#include "ui/pages/settings_panel.hpp"
#include "ui/pages/system_info_panel.hpp"
#include "ui/pages/tools_panel.hpp"
#include "ui/qt_translations.hpp"
#include "ui/ui_log.hpp"
#include "ui/widgets/live_graph_card.hpp"
#include "ui/widgets/overlay_switch.hpp"
#include "ui/widgets/sidebar.hpp"
#include "ui/widgets/window_chrome.hpp"
#include "version/version.hpp"

namespace velmora::ui {

namespace {

using telemetry::HardwareSnapshot;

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

constexpr int ONBOARDING_DELAY_MS = 450;  // after the first turn of the event loop
// How long closing waits, in all, for the pages' running work.
constexpr auto CLOSE_DEADLINE = std::chrono::milliseconds(2000);

void say_qt_translations(const std::string& lang) {
    if (!apply_qt_translations(lang)) log_ui_info("Qt translations", "none found for " + lang);
}

LiveGraphPrefs live_graph_prefs(const config::Settings& settings) {
    LiveGraphPrefs p;
    p.collapsed = settings.live_graph_collapsed;
    p.window_s = settings.live_graph_window_s;
    p.fps_mode = settings.live_graph_fps;
    p.fixed_scale = settings.live_graph_fixed_scale;
    return p;
}

void store_live_graph_prefs(config::Settings& settings, const LiveGraphPrefs& p) {
    settings.live_graph_collapsed = p.collapsed;
    settings.live_graph_window_s = p.window_s;
    settings.live_graph_fps = p.fps_mode;
    settings.live_graph_fixed_scale = p.fixed_scale;
}

}  // namespace

// ---------------------------------------------------------------- construction

VelmoraApp::VelmoraApp(AppServices services) : QMainWindow(nullptr), _services(std::move(services)) {
    _make_session();
    _build_window();
    _make_callbacks();
    _build_layout();
    _build_pages();
    _build_sessions_page();
    _wire_live_graph();
    _wire_ping_hosts();
    setCentralWidget(_content->parentWidget());
    _hide_pages();
    _show_dashboard_layout();
    _apply_backgrounds();
    _build_desktop();
    _session->start();
    _services.scheduler->call_later(0, [self = QPointer<VelmoraApp>(this)] {
        if (!self) return;
        self->_services.scheduler->call_later(ONBOARDING_DELAY_MS, [self] {
            if (self) run_guarded("tour", [&] { self->_maybe_show_onboarding(); });
        });
    });
}

VelmoraApp::~VelmoraApp() {
    _session->stop_collector();
    // One deadline for every page still running work, whatever their number.
    const auto deadline = std::chrono::steady_clock::now() + CLOSE_DEADLINE;
    _tools->set_close_deadline(deadline);
    _system->set_close_deadline(deadline);
    // The pages and dialogs hold references to the history and the callbacks:
    // they go first, before the members they point at.
    for (QDialog* d : findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly)) delete d;
    delete takeCentralWidget();
    // What else still runs (a save being written, an AI request) gets what is left of the same deadline.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!_services.launcher->wait_idle(std::max(left, std::chrono::milliseconds(0))))
        log_ui_info("closing", "background work still running at the close deadline");
}

// The settings, the theme and language they name, and the session over them.
void VelmoraApp::_make_session() {
    if (!_services.scheduler) _services.scheduler = std::make_shared<QtScheduler>(this);
    if (!_services.launcher) _services.launcher = session::shared_thread_launcher();
    config::Settings settings;
    if (!run_guarded("loading the configuration", [&] { settings = _services.load_settings(); }))
        settings = config::default_settings(config::process_env());
    say_qt_translations(config::to_string(settings.language));
    apply_application_theme(settings.theme);
    _palette = resolve_palette(palette_mode_for(settings.theme));
    session::SessionObserver& observer = *this;
    _session = std::make_unique<session::SessionController>(std::move(settings), _services, observer);
}

void VelmoraApp::_build_window() {
    setWindowTitle(qstr(i18n::t(language(), "app_title")));
    setMaximumSize(16000, 9000);
    // At a scale factor (or on a small screen) the window fits what the screen offers.
    fit_window_to_screen(this, QSize(1280, 760), QSize(1000, 640));
    apply_window_icon(this);
    auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), this);
    f11->setContext(Qt::WindowShortcut);
    connect(f11, &QShortcut::activated, this, [this] { run_guarded("F11", [this] { toggle_zoomed(this); }); });
}

void VelmoraApp::_make_callbacks() {
    _callbacks.navigate = guarded<const std::string&>("navigate", [this](const std::string& k) { _navigate(k); });
    _callbacks.open_rtss = guarded<>("open RTSS", [this] { _session->open_rtss(); });
    _callbacks.chat = guarded<const std::string&>("AI chat", [this](const std::string& q) { _session->chat(q); });
    _callbacks.open_settings = guarded<>("open settings", [this] { _sidebar->set_active("settings"); });
    _callbacks.clear_history = guarded<>("clear history", [this] {
        _session->clear_history();
        _history_page->refresh();
    });
    _callbacks.tool_history = guarded<const std::string&, const std::string&, const std::string&>(
        "tool history", [this](const std::string& k, const std::string& s, const std::string& t) {
            _session->add_tool_result(k, s, t);
        });
    _callbacks.save =
        guarded<const config::Settings&>("settings save", [this](const config::Settings& s) { _on_save_settings(s); });
    _callbacks.replay_tour = guarded<>("replay tour", [this] { _show_onboarding(); });
    _callbacks.request_admin = guarded<>("administrator request", [this] { _session->request_admin(); });
    _callbacks.check_updates = guarded<>("update check", [this] { _session->check_for_updates(true); });
}

// Layout: sidebar (with the overlay switch where the probe draws one) | content.
void VelmoraApp::_build_layout() {
    auto* root = new QWidget(this);
    root->setObjectName("velmoraRoot");
    auto* row = new QHBoxLayout(root);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _sidebar = new Sidebar(root, _palette, language(), _callbacks.navigate);
    row->addWidget(_sidebar);
    if (_services.publish_overlay_state && !_services.frames_from_rtss) {
        _overlay_switch = new OverlaySwitch(_sidebar, _palette, language(), _session->settings().overlay_visible,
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
}

void VelmoraApp::_build_pages() {
    const std::string& lang = language();
    _metrics = new MetricsPanel(_content, _palette, lang, _callbacks.open_rtss);
    _console = new AiConsole(_content, _palette, lang, _callbacks.chat, _callbacks.open_settings);
    _console->set_api_key_configured(_session->ai_configured());
    _history_page = new HistoryPanel(_content, _palette, lang, _session->history(), _callbacks.clear_history);
    _tools = new ToolsPanel(_content, _palette, lang, _callbacks.tool_history);
    _tools->use_launcher(_services.launcher);
    _system = new SystemInfoPanel(_content, _palette, lang);
    _system->use_launcher(_services.launcher);
    _sensors = new SensorsPanel(_content, _palette, lang);
    SettingsSeams seams;
    seams.check_key = threaded_key_check({}, nullptr, _services.launcher);
    _settings =
        new SettingsPanel(_content, _palette, lang, _session->settings(), _callbacks.save, _callbacks.replay_tour,
                          _callbacks.request_admin, _callbacks.check_updates, std::move(seams));
    // Per-game overlay switches mean something only where the probe draws one.
    if (!_overlay_switch) _settings->overlay_card()->hide();
    _about = new AboutPanel(_content, _palette, lang);
}

void VelmoraApp::_build_sessions_page() {
    _sessions_page = new SessionView(_content, _palette, language(), _session->sessions_folder(),
                                     [this] { return session::detector_settings(_session->settings()); });
    _history_page->set_open_sessions([this] { _callbacks.navigate("sessions"); });
    const auto options = session::recorder_options(_session->settings());
    _sessions_page->set_recording_settings(options.enabled, static_cast<int>(options.total_cap_bytes >> 20));
    _sessions_page->on_recording_settings = [this](bool enabled, int cap_mb) {
        run_guarded("recording settings", [&] { _session->set_recording(enabled, cap_mb); });
    };
    _sessions_page->on_delete_all = [this] {
        run_guarded("delete sessions", [&] { _session->delete_recorded_sessions(); });
    };
}

// The live graph's look, kept across starts.
void VelmoraApp::_wire_live_graph() {
    _metrics->live_graph()->set_prefs(live_graph_prefs(_session->settings()));
    _metrics->live_graph()->on_prefs_changed = [this](const LiveGraphPrefs& prefs) {
        run_guarded("graph preferences", [&] {
            _session->change_settings([&](config::Settings& s) { store_live_graph_prefs(s, prefs); },
                                      "graph preferences");
        });
    };
}

// The user's own ping targets live in the settings, kept across starts.
void VelmoraApp::_wire_ping_hosts() {
    _tools->set_custom_hosts(_session->settings().ping_custom_hosts, [this](const std::vector<std::string>& kept) {
        auto keep = [&](config::Settings& s) { s.ping_custom_hosts = kept; };
        _session->change_settings(keep, "ping hosts");
        _settings->amend_settings(keep);
    });
}

void VelmoraApp::_build_desktop() {
    DesktopSeams desktop_seams;
    desktop_seams.tray_available = _services.tray_available;
    _desktop = new DesktopShell(this, _session->settings(), language(), std::move(desktop_seams));
    if (_overlay_switch)
        _desktop->offer_overlay_switch(_overlay_switch->isChecked(), [this](bool shown) { _on_overlay_switch(shown); });
}

// ---------------------------------------------------------------- what the session reports

void VelmoraApp::console_line(const std::string& text, const std::string& level,
                              const std::optional<std::string>& tip) {
    if (_console) _console->append_message(text, level, tip);
    if (_services.console_observer) _services.console_observer(text, level);
    emit consoleMessage(qstr(text), qstr(level), tip ? qstr(*tip) : QString());
}

void VelmoraApp::snapshot_arrived(const HardwareSnapshot& snapshot, bool in_game, const std::string& game) {
    const config::Settings& s = _session->settings();
    run_guarded("dashboard", [&] {
        _metrics->update_snapshot(snapshot, s.cpu_temp_warning, s.cpu_temp_critical, s.gpu_temp_warning,
                                  s.gpu_temp_critical, s.frametime_warning_ms);
    });
    if (_shown == _sensors) run_guarded("sensors page", [&] { _sensors->show_snapshot(snapshot); });
    run_guarded("desktop", [&] { _desktop->on_snapshot(snapshot, in_game, game); });
    run_guarded("overlay state", [&] { _publish_overlay(snapshot); });
}

void VelmoraApp::alert_raised(const std::string& text) { _desktop->on_alert(text); }

void VelmoraApp::event_detected(const std::string& kind, double at, bool in_game) {
    if (kind == "fps_drop")
        _desktop->on_drop_detected();
    else
        _desktop->on_hitch_detected();
    if (in_game) _metrics->live_graph()->add_event(at, kind);
}

void VelmoraApp::diagnosis_arrived(const std::string& text) { _desktop->on_diagnosis(text); }

void VelmoraApp::ai_busy_changed(bool busy) {
    if (_console) _console->set_enabled(!busy);
}

void VelmoraApp::admin_status(const std::string& text, bool problem) { _settings->set_admin_status(text, problem); }

void VelmoraApp::update_status(const std::string& text, bool error) {
    _settings->set_update_status(text, error);
    emit updateStatus(qstr(text), error);
}

void VelmoraApp::update_offered(const update::LatestRelease& release, bool forced) {
    if (_update_dialog) {
        run_guarded("raising the update dialog", [this] {
            _update_dialog->raise();
            _update_dialog->activateWindow();
        });
        return;
    }
    auto* dialog =
        new UpdateAvailableDialog(this, _palette, language(), release, version::VERSION_PUBLIC, forced,
                                  guarded<>("update now", [this, release] { _start_update_download(release); }),
                                  guarded<>("update later", [this] { _update_dialog = nullptr; }));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    _update_dialog = dialog;
    dialog->show();
}

// ---------------------------------------------------------------- look

std::vector<QWidget*> VelmoraApp::_pages() const {
    return {_metrics, _console, _history_page, _tools, _system, _sensors, _settings, _about, _sessions_page};
}

void VelmoraApp::_apply_backgrounds() {
    const QString bg = qstr(_palette.bg);
    centralWidget()->setStyleSheet(
        QStringLiteral("QWidget#velmoraRoot, QWidget#velmoraContent { background: %1; }").arg(bg));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, qcolor(_palette.bg));
    setPalette(pal);
}

void VelmoraApp::_apply_theme(config::Theme mode) {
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
    const std::pair<const char*, QWidget*> pages[] = {
        {"settings", _settings}, {"about", _about},     {"history", _history_page},   {"tools", _tools},
        {"system", _system},     {"sensors", _sensors}, {"sessions", _sessions_page},
    };
    QWidget* target = nullptr;
    for (const auto& [name, widget] : pages)
        if (page == name) target = widget;
    // The sensor-tree inputs are listed only while their page is shown.
    _session->set_sensor_listing(target == _sensors);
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

// ---------------------------------------------------------------- settings

void VelmoraApp::_on_save_settings(const config::Settings& incoming) {
    config::Settings updated = incoming;
    // The desktop switches (tray, session start) act at once; their notes are said with the save's outcome.
    std::vector<std::string> desktop_notes =
        _desktop->apply_settings(updated, _session->settings(), config::to_string(updated.language));
    _settings->save_started();
    _session->save_settings(std::move(updated),
                            [this, desktop_notes = std::move(desktop_notes)](const session::SaveOutcome& outcome) {
                                _saved(outcome, desktop_notes);
                            });
}

void VelmoraApp::_saved(const session::SaveOutcome& outcome, const std::vector<std::string>& desktop_notes) {
    if (outcome.error) {
        // Nothing changes: the settings in use stay those of the last good save.
        log_ui_error("settings not saved", *outcome.error);
        _settings->save_finished(outcome.error);
    } else {
        _settings->set_settings(_session->settings());  // the save may have filled gemini_api_key
        _show_overlay_state();
        _restyle(outcome.change);
        _console->set_api_key_configured(_session->ai_configured());
        _settings->save_finished(std::nullopt);
    }
    std::string card_note;
    for (const std::string& note : desktop_notes) {
        console_line(note, "warning", std::nullopt);
        card_note += (card_note.empty() ? "" : "\n") + note;
    }
    _settings->desktop_card()->show_note(card_note);
}

void VelmoraApp::_restyle(const session::SettingsChange& change) {
    if (change.theme) _apply_theme(_session->settings().theme);
    if (!change.theme && !change.language) return;
    const std::string& lang = language();
    auto apply = [&](auto* component) {
        if (change.theme) component->configure_palette(_palette);
        if (change.language) component->update_language(lang);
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
    if (change.language) {
        setWindowTitle(qstr(i18n::t(lang, "app_title")));
        say_qt_translations(lang);
    }
}

// Saved with the settings, and published at once so a running game follows.
// The sidebar and the tray both show the one state held in the settings.
void VelmoraApp::_on_overlay_switch(bool shown) {
    _session->change_settings([shown](config::Settings& s) { s.overlay_visible = shown; }, "overlay switch");
    _show_overlay_state();
    _settings->amend_settings([shown](config::Settings& s) { s.overlay_visible = shown; });
    if (_session->last_snapshot()) _publish_overlay(*_session->last_snapshot());
}

void VelmoraApp::_show_overlay_state() {
    if (!_overlay_switch) return;
    const bool shown = _session->settings().overlay_visible;
    {
        const QSignalBlocker quiet(_overlay_switch);
        _overlay_switch->setChecked(shown);
    }
    _desktop->set_overlay_shown(shown);
}

void VelmoraApp::_publish_overlay(const HardwareSnapshot& snapshot) {
    if (!_services.publish_overlay_state) return;
    _services.publish_overlay_state(snapshot, _session->settings(), palette_mode_for(theme_mode()) == "light");
}

// ---------------------------------------------------------------- onboarding

void VelmoraApp::_maybe_show_onboarding() {
    if (!_session->closed() && !_session->settings().onboarding_seen) _show_onboarding();
}

void VelmoraApp::_show_onboarding() {
    _tour = show_onboarding(this, _palette, language(), guarded<>("tour: settings", [this] { _tour_done(true); }),
                            guarded<>("tour: dismiss", [this] { _tour_done(false); }), _tour.data());
}

void VelmoraApp::_tour_done(bool go_settings) {
    _tour = nullptr;
    _session->mark_onboarding_seen();
    _settings->amend_settings([](config::Settings& s) { s.onboarding_seen = true; });
    if (go_settings) _sidebar->set_active("settings");
}

// ---------------------------------------------------------------- updates

void VelmoraApp::_start_update_download(const update::LatestRelease& release) {
    _update_dialog = nullptr;
    if (_progress_dialog) {
        run_guarded("raising the progress dialog", [this] {
            _progress_dialog->raise();
            _progress_dialog->activateWindow();
        });
        return;
    }
    UpdateDownloadSeams seams;
    seams.launcher = _services.launcher;
    auto* dialog =
        new UpdateProgressDialog(this, _palette, language(), release,
                                 guarded<>("exit for update", [this] { _exit_for_update(); }), std::move(seams));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    _progress_dialog = dialog;
    dialog->show();
}

void VelmoraApp::_exit_for_update() {
    _session->stop_collector();
    run_guarded("closing for the installer", [this] { close(); });
}

// ---------------------------------------------------------------- closing, desktop theme

bool VelmoraApp::event(QEvent* event) {
    if (event->type() == QEvent::ThemeChange && _session && theme_mode() == config::Theme::SYSTEM && _sidebar) {
        run_guarded("desktop theme change", [this] {
            if (!refresh_desktop_theme()) return;
            _apply_theme(theme_mode());
            session::SettingsChange change;
            change.theme = true;
            _restyle(change);
        });
    }
    return QMainWindow::event(event);
}

void VelmoraApp::closeEvent(QCloseEvent* event) {
    if (_desktop && _desktop->intercept_close()) {
        event->ignore();  // hidden in the tray; the collector goes on
        return;
    }
    run_guarded("closing", [this] { _session->close(); });
    event->accept();
}

}  // namespace velmora::ui
