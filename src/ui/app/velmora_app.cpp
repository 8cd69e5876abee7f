#include "ui/app/velmora_app.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QTimer>

#include "i18n/strings.hpp"
#include "ui/dialogs/onboarding_tour.hpp"
#include "ui/dialogs/update_dialogs.hpp"
#include "ui/pages/about_panel.hpp"
#include "ui/pages/ai_console.hpp"
#include "ui/pages/history_panel.hpp"
#include "ui/pages/metrics_panel.hpp"
#include "ui/pages/settings_panel.hpp"
#include "ui/pages/system_info_panel.hpp"
#include "ui/pages/tools_panel.hpp"
#include "ui/ui_log.hpp"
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
        QMetaObject::invokeMethod(_context, std::move(fn), Qt::QueuedConnection);
    }

private:
    QObject* _context;
};

constexpr int ONBOARDING_DELAY_MS = 450;  // after the first turn of the event loop
constexpr std::chrono::milliseconds CLOSE_DEADLINE{5000};  // for all background work together

}  // namespace

// ---------------------------------------------------------------- construction

VelmoraApp::VelmoraApp(AppServices services) : QMainWindow(nullptr), _services(std::move(services)) {
    if (!_services.scheduler) _services.scheduler = std::make_shared<QtScheduler>(this);
    if (!_services.launcher) _services.launcher = session::shared_thread_launcher();
    config::Settings settings;
    if (!run_guarded("loading the configuration", [&] { settings = _services.load_settings(); }))
        settings = config::default_settings(config::process_env());
    apply_application_theme(settings.theme);
    _palette = resolve_palette(palette_mode_for(settings.theme));
    session::SessionObserver& observer = *this;
    _session = std::make_unique<session::SessionController>(std::move(settings), _services, observer);
    _make_callbacks();
    _build_window();
    _build_pages();
    _session->start();
    QTimer::singleShot(0, this, [this] {
        QTimer::singleShot(ONBOARDING_DELAY_MS, this, [this] { run_guarded("tour", [this] { _maybe_show_onboarding(); }); });
    });
}

VelmoraApp::~VelmoraApp() {
    _session->stop_collector();
    // The pages and dialogs hold references to the history and the callbacks:
    // they go first, before the members they point at.
    for (QDialog* d : findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly)) delete d;
    delete takeCentralWidget();
    // The pages have cancelled their work; what still runs gets one deadline in all.
    if (!_services.launcher->wait_idle(CLOSE_DEADLINE))
        log_ui_info("closing", "background work still running at the close deadline");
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
    _callbacks.save = guarded<const config::Settings&>("settings save",
                                                       [this](const config::Settings& c) { _on_save_settings(c); });
    _callbacks.replay_tour = guarded<>("replay tour", [this] { _show_onboarding(); });
    _callbacks.request_admin = guarded<>("administrator request", [this] { _session->request_admin(); });
    _callbacks.check_updates = guarded<>("update check", [this] { _session->check_for_updates(true); });
}

void VelmoraApp::_build_window() {
    setWindowTitle(qstr(i18n::t(language(), "app_title")));
    resize(1280, 760);
    setMinimumSize(1000, 640);
    setMaximumSize(16000, 9000);
    apply_window_icon(this);
    auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), this);
    f11->setContext(Qt::WindowShortcut);
    connect(f11, &QShortcut::activated, this, [this] { run_guarded("F11", [this] { toggle_zoomed(this); }); });
}

// Layout: sidebar | content (dashboard 3 : AI console 2).
void VelmoraApp::_build_pages() {
    const std::string& lang = language();
    auto* root = new QWidget(this);
    root->setObjectName("velmoraRoot");
    auto* row = new QHBoxLayout(root);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _sidebar = new Sidebar(root, _palette, lang, _callbacks.navigate);
    row->addWidget(_sidebar);
    _content = new QWidget(root);
    _content->setObjectName("velmoraContent");
    row->addWidget(_content, 1);
    _grid = new QGridLayout(_content);
    _grid->setContentsMargins(24, 24, 24, 24);
    _grid->setSpacing(24);
    _grid->setRowStretch(0, 1);
    _metrics = new MetricsPanel(_content, _palette, lang, _callbacks.open_rtss);
    _console = new AiConsole(_content, _palette, lang, _callbacks.chat, _callbacks.open_settings);
    _console->set_api_key_configured(_session->ai_configured());
    _history_page = new HistoryPanel(_content, _palette, lang, _session->history(), _callbacks.clear_history);
    _tools = new ToolsPanel(_content, _palette, lang, _callbacks.tool_history);
    _tools->use_launcher(_services.launcher);
    _system = new SystemInfoPanel(_content, _palette, lang);
    _system->use_launcher(_services.launcher);
    SettingsSeams seams;
    seams.launcher = _services.launcher;
    _settings = new SettingsPanel(_content, _palette, lang, _session->settings(), _callbacks.save,
                                  _callbacks.replay_tour, _callbacks.request_admin, _callbacks.check_updates,
                                  std::move(seams));
    _about = new AboutPanel(_content, _palette, lang);
    setCentralWidget(root);
    _hide_pages();
    _show_dashboard_layout();
    _apply_backgrounds();
}

// ---------------------------------------------------------------- what the session reports

void VelmoraApp::console_line(const std::string& text, const std::string& level,
                              const std::optional<std::string>& tip) {
    if (_console) _console->append_message(text, level, tip);
    if (_services.console_observer) _services.console_observer(text, level);
    emit consoleMessage(qstr(text), qstr(level), tip ? qstr(*tip) : QString());
}

void VelmoraApp::snapshot_arrived(const HardwareSnapshot& snapshot) {
    const config::Settings& s = _session->settings();
    _metrics->update_snapshot(snapshot, s.cpu_temp_warning, s.cpu_temp_critical, s.gpu_temp_warning,
                              s.gpu_temp_critical, s.frametime_warning_ms);
}

void VelmoraApp::ai_busy_changed(bool busy) {
    if (_console) _console->set_enabled(!busy);
}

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
    auto* dialog = new UpdateAvailableDialog(
        this, _palette, language(), release, version::VERSION_PUBLIC, forced,
        guarded<>("update now", [this, release] { _start_update_download(release); }),
        guarded<>("update later", [this] { _update_dialog = nullptr; }));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    _update_dialog = dialog;
    dialog->show();
}

// ---------------------------------------------------------------- look

std::vector<QWidget*> VelmoraApp::_pages() const {
    return {_metrics, _console, _history_page, _tools, _system, _settings, _about};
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
    _grid->setColumnStretch(0, 3);
    _grid->setColumnStretch(1, 2);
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
    if (!target) {
        _show_dashboard_layout();
        return;
    }
    _grid->setColumnStretch(0, 1);
    _grid->setColumnStretch(1, 0);
    if (target == _history_page) _history_page->refresh();
    if (target == _system) _system->ensure_loaded();
    _grid->addWidget(target, 0, 0, 1, 2);
    target->show();
    _shown = target;
}

// ---------------------------------------------------------------- settings

void VelmoraApp::_on_save_settings(const config::Settings& updated) {
    _settings->set_settings(updated);
    const session::SettingsChange change = _session->apply_settings(updated);
    _settings->set_settings(_session->settings());  // the save may have filled gemini_api_key
    _restyle(change);
    _console->set_api_key_configured(_session->ai_configured());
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
    apply(_metrics);
    apply(_console);
    apply(_history_page);
    apply(_tools);
    apply(_system);
    apply(_settings);
    apply(_about);
    if (change.language) setWindowTitle(qstr(i18n::t(lang, "app_title")));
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
    run_guarded("tour marker", [this] {
        config::Settings shown = _settings->settings();
        shown.onboarding_seen = true;
        _settings->set_settings(std::move(shown));
    });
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
    auto* dialog = new UpdateProgressDialog(this, _palette, language(), release,
                                            guarded<>("exit for update", [this] { _exit_for_update(); }),
                                            std::move(seams));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    _progress_dialog = dialog;
    dialog->show();
}

void VelmoraApp::_exit_for_update() {
    _session->stop_collector();
    run_guarded("closing for the installer", [this] { close(); });
}

// ---------------------------------------------------------------- closing

void VelmoraApp::closeEvent(QCloseEvent* event) {
    run_guarded("closing", [this] { _session->close(); });
    event->accept();
}

}  // namespace velmora::ui
