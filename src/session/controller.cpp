#include "session/controller.hpp"

#include <deque>
#include <exception>
#include <mutex>
#include <variant>

#include "ai/prompts.hpp"
#include "common/format.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "i18n/strings.hpp"
#include "session/recording.hpp"
#include "session/session_analysis.hpp"
#include "version/version.hpp"

namespace velmora::session {

namespace {

using telemetry::HardwareSnapshot;

constexpr int WATCHDOG_MS = 70000;          // an AI request without an answer is given up
constexpr int RTSS_CHECK_MS = 200;          // after start
constexpr int UPDATE_CHECK_MS = 3500;       // after start, when enabled
constexpr std::size_t HISTORY_LIMIT = 200;  // records kept

// Lower-cased names of programs that are never a game.
const std::set<std::string>& non_game_names() {
    static const std::set<std::string> names{
        "cmd.exe",
        "dwm.exe",
        "code.exe",
        "cursor.exe",
        "devenv.exe",
        "taskmgr.exe",
        "explorer.exe",
        "powershell.exe",
        "searchhost.exe",
        "textinputhost.exe",
        "windowsterminal.exe",
        "shellexperiencehost.exe",
        "applicationframehost.exe",
    };
    return names;
}

// Runs fn; an exception is logged with `where` and goes no further.
template <class F>
bool guarded(const char* where, F&& fn) {
    try {
        fn();
        return true;
    } catch (...) {
        common::log_caught(where);
        return false;
    }
}

bool hot(const std::optional<double>& v, double limit) { return common::has_number(v) && *v != 0.0 && *v >= limit; }

}  // namespace

// Unbounded, thread-safe, first in first out: snapshots from the collector's
// thread, answers from the workers.
// Filled by the collector's and the AI's threads, drained on the owning
// thread. The first item put into an empty queue asks for one drain
// (`wake`): the owning thread wakes when there is something to take, not on
// a timer of its own (ten wake-ups a second for two snapshots).
struct SessionController::Queue {
    using Item = std::variant<HardwareSnapshot, AiResult>;
    std::mutex lock;
    std::deque<Item> items;
    bool drain_asked = false;    // under lock: a drain is on its way
    std::function<void()> wake;  // set once before any thread puts
    void put(Item item) {
        bool ask = false;
        {
            std::lock_guard<std::mutex> g(lock);
            items.push_back(std::move(item));
            ask = !drain_asked;
            drain_asked = true;
        }
        if (ask && wake) wake();
    }
    // Empty, it also takes back the drain asked for: the next put asks again.
    std::optional<Item> take() {
        std::lock_guard<std::mutex> g(lock);
        if (items.empty()) {
            drain_asked = false;
            return std::nullopt;
        }
        Item item = std::move(items.front());
        items.pop_front();
        return item;
    }
};

// Saves are written one at a time in the order they were asked for: each
// holds the whole settings of its moment, so a later one must land last.
// Every "settings-save" thread writes whatever is waiting; asking for a save
// never waits for one being written.
struct SessionController::SaveQueue {
    std::mutex lock;     // guards `waiting`
    std::mutex writing;  // held while the saves are written
    std::deque<std::function<void()>> waiting;
    std::optional<std::function<void()>> take() {
        std::lock_guard<std::mutex> g(lock);
        if (waiting.empty()) return std::nullopt;
        auto next = std::move(waiting.front());
        waiting.pop_front();
        return next;
    }
};

SessionController::SessionController(config::Settings settings, SessionServices services, SessionObserver& observer)
    : _services(std::move(services)),
      _observer(observer),
      _clock(_services.clock ? _services.clock : &common::system_clock()),
      _settings(std::move(settings)),
      _lang(config::to_string(_settings.language)),
      _queue(std::make_shared<Queue>()),
      _save_queue(std::make_shared<SaveQueue>()) {
    if (!_services.launcher) _services.launcher = shared_thread_launcher();
    _collector = _services.make_collector(_settings.polling_ms, _settings.presentmon_enabled, _settings.lhm_kernel);
    // Any thread may post; the drain runs on the owning thread while this
    // controller lives.
    _queue->wake = [scheduler = _services.scheduler, alive = std::weak_ptr<bool>(_alive), this] {
        scheduler->post([alive, this] {
            auto token = alive.lock();
            if (token && *token && !_closed) _pump();
        });
    };
    // Runs on the collector's thread: it only queues.
    _collector->on_update([queue = _queue](const HardwareSnapshot& s) { queue->put(s); });
    if (!guarded("loading the history", [&] {
            _history = std::make_unique<ai::AnalysisHistory>(_services.history_file, HISTORY_LIMIT, *_clock);
        }))
        _history = std::make_unique<ai::AnalysisHistory>(std::filesystem::path(), HISTORY_LIMIT, *_clock);
    auto note = [this](const std::string& text, const std::string& game) { _baseline_note(text, game); };
    if (!guarded("opening the sessions folder",
                 [&] { _recording = std::make_unique<SessionRecording>(_services.sessions_folder, _settings, note); }))
        _recording = std::make_unique<SessionRecording>(std::filesystem::path(), _settings, note);
    _make_detectors();
    _make_ai();
}

SessionController::~SessionController() {
    *_alive = false;
    stop_collector();
}

void SessionController::_make_detectors() {
    const DetectorSettings params = detector_settings(_settings);
    _fps_detector = std::make_unique<ai::FpsDropDetector>(params.drop, *_clock);
    _hitch_detector = std::make_unique<ai::HitchDetector>(params.hitch, *_clock);
}

void SessionController::_make_ai() {
    if (!guarded("creating the AI client", [&] { _ai = _services.make_ai(_settings.ai); }) || !_ai)
        _ai = _services.make_ai(ai::AiSettings{});
}

void SessionController::start() {
    guarded("starting the collector", [this] { _collector->start(); });
    _announce_file_problems();
    _announce_ai_status(false);
    _announce_start_tips();
    if (_services.frames_from_rtss) _later(RTSS_CHECK_MS, [this] { _ensure_rtss_on_start(); });
    if (_settings.update_check_on_startup) _later(UPDATE_CHECK_MS, [this] { check_for_updates(false); });
}

// Each problem is said once, at start, and logged.
void SessionController::_announce_file_problems() {
    auto say_once = [this](const std::string& text) {
        common::log_warn("{}", text);
        _say(text, "warning");
    };
    if (config::last_load_issue() == config::LoadIssue::UNREADABLE) say_once(i18n::t(_lang, "config_unreadable"));
    const auto& note = _history->load_note();
    if (note.damaged)
        say_once(common::substitute(i18n::t(_lang, "history_damaged"), {{"n", std::to_string(note.recovered)}}));
    if (_services.data_folder_problem) {
        std::optional<std::string> problem;
        guarded("data folder check", [&] { problem = _services.data_folder_problem(); });
        if (problem) say_once(i18n::t(_lang, "data_folder_unwritable") + ": " + *problem);
    }
}

void SessionController::_announce_start_tips() {
    if (_services.frames_from_rtss) {
        _say(i18n::t(_lang, "rtss_tip"), "info");
        _say(i18n::t(_lang, "safe_mode_tip"), "info");
    } else {
        // Told only while there is something to install.
        bool installed = false;
        if (_services.probe_installed) guarded("frame probe lookup", [&] { installed = _services.probe_installed(); });
        if (!installed) _say(i18n::t(_lang, "probe_install_hint"), "info");
    }
    if (_services.keys_session_only && _services.keys_session_only())
        _say(i18n::t(_lang, "keys_session_only"), "warning");
}

void SessionController::close() {
    _closed = true;
    guarded("session end", [this] { _recording->finish(_settings); });
    stop_collector();
}

void SessionController::stop_collector() {
    if (_collector_stopped || !_collector) return;
    _collector_stopped = true;
    guarded("stopping the collector", [this] { _collector->stop(); });
}

void SessionController::_later(int delay_ms, std::function<void()> fn) {
    _services.scheduler->call_later(delay_ms, [alive = std::weak_ptr<bool>(_alive), this, fn = std::move(fn)] {
        auto token = alive.lock();
        if (token && *token && !_closed) guarded("timer", fn);
    });
}

void SessionController::_say(const std::string& text, const std::string& level, const std::optional<std::string>& tip) {
    _observer.console_line(text, level, tip);
}

void SessionController::_set_busy(bool busy) {
    _ai_busy = busy;
    _observer.ai_busy_changed(busy);
}

// ---------------------------------------------------------------- queue pump

void SessionController::_pump() {
    while (auto item = _queue->take()) {
        guarded("queue item", [&] {
            if (auto* snapshot = std::get_if<HardwareSnapshot>(&*item))
                _take_snapshot(*snapshot);
            else
                _take_answer(std::get<AiResult>(*item));
        });
    }
}

void SessionController::_take_snapshot(const HardwareSnapshot& snapshot) {
    _last_snapshot = snapshot;
    const bool in_game = is_in_game(snapshot);
    const std::string game = game_name(&snapshot);
    guarded("dashboard", [&] { _observer.snapshot_arrived(snapshot, in_game, game); });
    guarded("session recording", [&] { _recording->on_poll(snapshot, in_game, game, _settings); });
    guarded("alert check", [&] { _check_alerts(snapshot); });
    guarded("FPS drop check", [&] { _check_fps_drop(snapshot); });
    guarded("hitch check", [&] { _check_hitch(snapshot); });
}

void SessionController::_take_answer(const AiResult& result) {
    if (!_current_id || result.id != *_current_id) return;  // an older request's late answer
    _say(result.text, result.level.empty() ? "info" : result.level, result.tip);
    if (result.kind == "fps_drop" || result.kind == "hitch")
        guarded("diagnosis", [&] { _observer.diagnosis_arrived(result.text); });
    _set_busy(false);
    _store_history(result);
}

// ---------------------------------------------------------------- decisions

bool SessionController::is_in_game(const HardwareSnapshot& s) const {
    if (s.status == telemetry::ConnectionStatus::NO_GAME || !s.fps_ok) return false;
    if (!common::has_number(s.fps) || *s.fps < 10.0) return false;
    const std::string name = common::lower(common::trim(s.process_name.value_or("")));
    if (name.empty() || name == "n/a" || name == "unknown" || name == "—") return false;
    if (non_game_names().count(name)) return false;
    if (!_services.own_executable_name.empty() && name == common::lower(_services.own_executable_name)) return false;
    return true;
}

std::string SessionController::game_name(const HardwareSnapshot* s) {
    if (!s || !s->process_name || s->process_name->empty()) return "—";
    return *s->process_name;
}

void SessionController::_check_alerts(const HardwareSnapshot& s) {
    using config::AlertKind;
    std::set<AlertKind> now;
    if (hot(s.cpu_temp_c, _settings.alert_limit(AlertKind::CPU_HOT))) now.insert(AlertKind::CPU_HOT);
    if (hot(s.gpu_temp_c, _settings.alert_limit(AlertKind::GPU_HOT))) now.insert(AlertKind::GPU_HOT);
    if (hot(s.frametime_ms, _settings.alert_limit(AlertKind::FRAMETIME)) && is_in_game(s))
        now.insert(AlertKind::FRAMETIME);
    for (AlertKind alert : now) {
        if (_active_alerts.count(alert)) continue;  // written once per start of its condition
        std::string text;
        switch (alert) {
            case AlertKind::CPU_HOT:
                text = common::substitute(i18n::t(_lang, "alert_cpu_hot"), {{"temp", common::fixed(*s.cpu_temp_c, 0)}});
                break;
            case AlertKind::GPU_HOT:
                text = common::substitute(i18n::t(_lang, "alert_gpu_hot"), {{"temp", common::fixed(*s.gpu_temp_c, 0)}});
                break;
            case AlertKind::FRAMETIME:
                text = i18n::t(_lang, "alert_frametime");
                break;
        }
        _say(text, alert == AlertKind::FRAMETIME ? "warning" : "critical");
        guarded("alert", [&] { _observer.alert_raised(text); });
    }
    _active_alerts = std::move(now);
}

void SessionController::_check_fps_drop(const HardwareSnapshot& s) {
    if (!is_in_game(s)) {
        _fps_detector->push(s);  // keeps its history current
        return;
    }
    auto event = _fps_detector->push(s);
    if (!event) return;
    const bool counted = is_in_game(event->during);
    _detected("fps_drop", event->detected_at, counted,
              ai::EventFigures::of_fps_drop(event->baseline_fps, event->during.fps, event->drop_pct), event->during);
    if (_ai_busy || !counted) return;  // an event while an analysis runs is lost
    _last_fps_drop_time = _clock->wall();
    const double during_fps = common::has_number(event->during.fps) ? *event->during.fps : 0.0;
    _say(common::substitute(i18n::t(_lang, "fps_drop_detected"), {{"before", common::fixed(event->baseline_fps, 0)},
                                                                  {"after", common::fixed(during_fps, 0)},
                                                                  {"pct", common::fixed(event->drop_pct, 0)}}),
         "warning");
    AiJob job;
    job.prompt = ai::build_fps_drop_prompt(*event, _lang, _settings.fps_drop_lookback_sec);
    job.event = *event;
    job.prefer_local = _prefer_local_ai();
    job.kind = "fps_drop";
    job.game = game_name(&event->during);
    job.figures = ai::EventFigures::of_fps_drop(event->baseline_fps, event->during.fps, event->drop_pct);
    _run_ai(std::move(job), true);
}

void SessionController::_check_hitch(const HardwareSnapshot& s) {
    if (!is_in_game(s)) {
        _hitch_detector->push(s);
        return;
    }
    auto event = _hitch_detector->push(s);
    if (!event) return;
    const bool counted = is_in_game(event->during);
    _detected("hitch", event->detected_at, counted,
              ai::EventFigures::of_hitch(event->baseline_ft_ms, event->spike_ft_ms, event->spike_ratio), event->during);
    if (_ai_busy || !counted) return;
    if (_clock->wall() - _last_fps_drop_time < _settings.hitch_mutex_sec) return;  // quiet right after a drop
    _say(common::substitute(i18n::t(_lang, "hitch_detected"), {{"before", common::fixed(event->baseline_ft_ms, 1)},
                                                               {"after", common::fixed(event->spike_ft_ms, 1)},
                                                               {"ratio", common::fixed(event->spike_ratio, 1)}}),
         "warning");
    AiJob job;
    job.prompt = ai::build_hitch_prompt(*event, _lang, _settings.hitch_lookback_sec);
    job.event = *event;
    job.prefer_local = _prefer_local_ai();
    job.kind = "hitch";
    job.game = game_name(&event->during);
    job.figures = ai::EventFigures::of_hitch(event->baseline_ft_ms, event->spike_ft_ms, event->spike_ratio);
    _run_ai(std::move(job), true);
}

// The live graph marks every detection; a recorded session keeps those of the game.
void SessionController::_detected(const char* kind, double at, bool in_game, const EventFigures& f,
                                  const HardwareSnapshot& during) {
    guarded("detection", [&] { _observer.event_detected(kind, at, in_game); });
    if (!in_game) return;
    // A recorded session keeps an event's figures as the history file does (a hitch: ms, ms, ratio x 100).
    const ai::StoredFigures kept = ai::stored_figures(kind, f);
    _recording->on_event({kind, at, kept.fps_before.value_or(0.0), kept.fps_after.value_or(0.0),
                          kept.drop_pct.value_or(0.0), during.top_processes, ""});
}

// ---------------------------------------------------------------- AI requests

bool SessionController::_prefer_local_ai() const {
    if (_ai->configured()) return false;
    return !_services.internet_available();
}

void SessionController::chat(const std::string& question) {
    if (_ai_busy) {
        _say(i18n::t(_lang, "ai_busy_wait"), "warning");
        return;
    }
    const HardwareSnapshot snapshot = _last_snapshot.value_or(HardwareSnapshot{});
    AiJob job;
    if (!common::trim(question).empty()) {
        job.prompt = ai::build_chat_prompt(snapshot, question, _lang);
        _say(question, "user");
        job.kind = "chat";
        job.question = common::trim(question);
    } else {
        _say(i18n::t(_lang, "ai_auto_request"), "user");
        job.prompt = ai::build_auto_prompt(snapshot, _lang);
        job.kind = "manual";
    }
    job.snapshot = snapshot;
    job.game = game_name(&snapshot);
    job.prefer_local = _prefer_local_ai();
    _run_ai(std::move(job), true);
}

void SessionController::_run_ai(AiJob job, bool status_line) {
    if (_ai_busy) return;
    _set_busy(true);
    if (status_line) _say(i18n::t(_lang, "ai_thinking"), "info");
    job.lang = _lang;
    if (!job.snapshot) job.snapshot = _last_snapshot;
    job.id = _next_id++;
    _current_id = job.id;
    const std::uint64_t id = job.id;
    try {
        _services.launcher->start("ai-worker", [client = _ai, queue = _queue, job = std::move(job)] {
            queue->put(run_ai_job(*client, job));
        });
    } catch (const std::exception& e) {
        common::log_caught("starting the AI worker");
        AiResult failed;
        failed.id = id;
        failed.text = e.what();
        failed.level = "critical";
        failed.source = "error";
        _queue->put(std::move(failed));
    }
    _later(WATCHDOG_MS, [this, id] { _watchdog(id); });
}

void SessionController::_watchdog(std::uint64_t id) {
    if (!_ai_busy || !_current_id || *_current_id != id) return;
    _set_busy(false);
    _say(i18n::t(_lang, "ai_timeout"), "critical");
}

// ---------------------------------------------------------------- history

void SessionController::_store_history(const AiResult& r) {
    std::string text = r.text;
    if (r.tip && !common::trim(*r.tip).empty()) text = ai::append_tip_marker(text, common::trim(*r.tip), _lang);
    if (common::trim(text).empty()) return;
    // A question's entry shows what was asked, then the answer.
    if (!r.question.empty()) text = i18n::t(_lang, "history_question_label") + ": " + r.question + "\n\n" + text;
    _history->add(ai::AnalysisRecord::create(r.game.empty() ? "—" : r.game, r.kind.empty() ? "manual" : r.kind,
                                             r.source, text, r.figures, *_clock));
}

void SessionController::add_tool_result(const std::string& kind, const std::string& source, const std::string& text) {
    if (common::trim(text).empty()) return;
    const HardwareSnapshot* last = _last_snapshot ? &*_last_snapshot : nullptr;
    _history->add(ai::AnalysisRecord::create(game_name(last), kind, source, text, {}, *_clock));
}

void SessionController::clear_history() { _history->clear(); }

void SessionController::_baseline_note(const std::string& text, const std::string& game) {
    _say(text, "warning");
    _history->add(ai::AnalysisRecord::create(game, "baseline", "Velmora", text, {}, *_clock));
}

// ---------------------------------------------------------------- settings

void SessionController::_save_in_background(config::Settings settings, SaveDone done) {
    auto write = [alive = std::weak_ptr<bool>(_alive), scheduler = _services.scheduler, save = _services.save_settings,
                  settings = std::move(settings), done = std::move(done)]() mutable {
        std::optional<std::string> error;
        try {
            save(settings);
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = std::string("unknown error");
        }
        scheduler->post(
            [alive, error = std::move(error), settings = std::move(settings), done = std::move(done)]() mutable {
                auto token = alive.lock();
                if (token && *token) guarded("settings save", [&] { done(std::move(error), std::move(settings)); });
            });
    };
    {
        std::lock_guard<std::mutex> g(_save_queue->lock);
        _save_queue->waiting.push_back(std::move(write));
    }
    auto drain = [queue = _save_queue] {
        std::lock_guard<std::mutex> g(queue->writing);
        while (auto next = queue->take()) (*next)();
    };
    // A thread that cannot start leaves its save waiting for the next one.
    guarded("starting a settings save", [&] { _services.launcher->start("settings-save", drain); });
}

void SessionController::save_settings(config::Settings updated, std::function<void(const SaveOutcome&)> done) {
    if (_settings.onboarding_seen || updated.onboarding_seen)
        updated.onboarding_seen = true;  // never brings the tour back
    _save_in_background(std::move(updated),
                        [this, done = std::move(done)](std::optional<std::string> error, config::Settings saved) {
                            SaveOutcome outcome;
                            outcome.error = std::move(error);
                            if (!outcome.error)
                                outcome.change = _adopt(std::move(saved));  // a failed save keeps the settings in use
                            if (done) done(outcome);
                        });
}

SettingsChange SessionController::_adopt(config::Settings saved) {
    SettingsChange change;
    change.language = saved.language != _settings.language;
    change.theme = saved.theme != _settings.theme;
    _settings = std::move(saved);
    _lang = config::to_string(_settings.language);
    _make_ai();
    _announce_ai_status(true);
    guarded("configuring the collector",
            [this] { _collector->configure(_settings.presentmon_enabled, _settings.lhm_kernel); });
    guarded("recording settings", [this] { _recording->apply(_settings); });
    if (_services.keys_session_only && _services.keys_session_only())
        _say(i18n::t(_lang, "keys_session_only"), "warning");
    return change;
}

void SessionController::change_settings(const std::function<void(config::Settings&)>& edit, const std::string& what) {
    edit(_settings);
    _save_in_background(_settings, [what](std::optional<std::string> error, config::Settings) {
        if (error) common::log_warn("{} not saved: {}", what, *error);
    });
}

void SessionController::mark_onboarding_seen() {
    change_settings([](config::Settings& s) { s.onboarding_seen = true; }, "tour marker");
}

void SessionController::set_recording(bool enabled, int cap_mb) {
    change_settings(
        [&](config::Settings& s) {
            s.session_recording = enabled;
            s.session_storage_mb = cap_mb;
        },
        "recording settings");
    _recording->apply(_settings);
}

void SessionController::delete_recorded_sessions() { _recording->delete_all(); }

void SessionController::set_sensor_listing(bool on) {
    guarded("sensor listing", [&] { _collector->set_sensor_listing(on); });
}

void SessionController::_announce_ai_status(bool after_save) {
    if (!_ai->configured()) {
        _say(i18n::t(_lang, _services.internet_available() ? "ai_using_free_online" : "ai_using_local_offline"),
             "info");
        return;
    }
    std::string label = _ai->display_name();
    if (after_save) {
        const std::string model = _ai->model();
        if (!model.empty()) label += " (" + model + ")";
    }
    _say(i18n::t(_lang, "ai_using") + ": " + label, "info");
}

// ---------------------------------------------------------------- administrator, RTSS

void SessionController::request_admin() {
    // Said in the console and under the button the user pressed.
    auto tell = [this](const std::string& text, const std::string& level) {
        _say(text, level);
        _observer.admin_status(text, level == "critical" || level == "warning");
    };
    if (_services.elevation_exists && !_services.elevation_exists()) {
        // Nothing here grants more rights, and nothing needs them: say what root is for.
        tell(i18n::t(_lang, "admin_not_needed"), "info");
        return;
    }
    if (_services.is_admin()) {
        tell(i18n::t(_lang, "already_admin"), "info");
        return;
    }
    // The elevated instance reads the settings from the file: they are saved
    // first, and a save that fails stops the request out loud.
    _save_in_background(_settings, [this, tell](std::optional<std::string> error, config::Settings) {
        if (error) {
            common::log_warn("administrator request: settings not saved: {}", *error);
            tell(i18n::t(_lang, "settings_save_failed") + ": " + *error, "critical");
            return;
        }
        if (!_services.request_admin()) tell(i18n::t(_lang, "admin_cancelled"), "warning");
    });
}

void SessionController::_ensure_rtss_on_start() {
    std::string state;
    try {
        state = _services.ensure_rtss_running();
    } catch (...) {
        common::log_caught("RTSS start");
        state = "failed";
    }
    if (state == "missing") {
        _say(i18n::t(_lang, "rtss_missing_console"), "warning");
    } else if (state == "started") {
        _say(i18n::t(_lang, "rtss_started_console"), "info");
    } else if (state == "failed") {
        bool installed = false;
        guarded("RTSS lookup", [&] { installed = _services.is_rtss_installed(); });
        _say(i18n::t(_lang, installed ? "rtss_start_failed" : "rtss_missing_console"), "warning");
    }
}

void SessionController::open_rtss() {
    if (!_services.is_rtss_installed()) {
        _say(i18n::t(_lang, "rtss_missing_console"), "warning");
        return;
    }
    if (_services.launch_rtss())
        _say(i18n::t(_lang, "rtss_started_console"), "info");
    else
        _say(i18n::t(_lang, "rtss_start_failed"), "warning");
}

// ---------------------------------------------------------------- updates

void SessionController::check_for_updates(bool manual) {
    if (_update_check_busy) return;
    const std::string url = common::trim(_settings.update_check_url);
    const std::string upper = common::upper(url);
    if (url.empty() || common::contains(upper, "YOUR_") || common::contains(upper, "OWNER/REPO")) {
        // Not the user's fault, and nothing to fix in a setting: this build has no address yet.
        if (manual) _observer.update_status(i18n::t(_lang, "update_check_skipped"), false);
        return;
    }
    _update_check_busy = true;
    if (manual) _observer.update_status(i18n::t(_lang, "update_checking"), false);
    auto job = [alive = std::weak_ptr<bool>(_alive), this, scheduler = _services.scheduler,
                fetch = _services.fetch_latest, url, manual] {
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
            common::log_caught("update check");
            error = std::string();
        }
        scheduler->post([alive, this, manual, release, error, refused] {
            auto token = alive.lock();
            if (token && *token) guarded("update check", [&] { _update_check_done(manual, release, error, refused); });
        });
    };
    try {
        _services.launcher->start("update-check", std::move(job));
    } catch (const std::exception& e) {
        common::log_caught("starting the update check");
        _update_check_done(manual, std::nullopt, std::string(e.what()), std::nullopt);
    }
}

void SessionController::_update_check_done(bool manual, std::optional<update::LatestRelease> release,
                                           std::optional<std::string> error, std::optional<std::string> refused) {
    _update_check_busy = false;
    if (refused) {
        // A release we cannot prove is ours is refused out loud, also when the
        // check ran by itself: nothing was downloaded and nothing will be.
        common::log_warn("update refused: {}", error.value_or(""));
        _say(i18n::t(_lang, *refused), "warning");
        if (manual) _observer.update_status(i18n::t(_lang, *refused), true);
        return;
    }
    if (error || !release) {
        if (error) common::log_info("update check failed: {}", *error);
        if (manual) {
            std::string text = i18n::t(_lang, "update_check_failed");
            if (error && !error->empty()) text += " (" + *error + ")";
            _observer.update_status(text, true);
        }
        return;
    }
    if (!update::is_update_available(version::VERSION, *release)) {
        if (manual) _observer.update_status(i18n::t(_lang, "update_up_to_date"), false);
        return;
    }
    if (manual) {
        const std::string shown = release->version_public().empty() ? release->version() : release->version_public();
        _observer.update_status(common::substitute(i18n::t(_lang, "update_available"), {{"version", shown}}), false);
    }
    _observer.update_offered(*release, update::is_below_min_supported(version::VERSION, *release));
}

}  // namespace velmora::session
