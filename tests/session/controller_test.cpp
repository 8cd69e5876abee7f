// The session's decisions, driven through a fake collector, a fake AI client,
// held worker threads and a scheduler whose time moves by hand. No Qt.
#include "session/controller.hpp"

#include <gtest/gtest.h>

#include "common/text.hpp"
#include "i18n/strings.hpp"
#include "session/log_import.hpp"
#include "session/recording.hpp"
#include "session/session_fixture.hpp"
#include "session/support/session_fakes.hpp"

namespace velmora::session {
namespace {

using test::AppRig;
using test::game_snapshot;

struct Line {
    std::string text, level;
    std::optional<std::string> tip;
};

struct Detection {
    std::string kind;
    double at;
    bool in_game;
};

struct Recorder final : SessionObserver {
    std::vector<Line> lines;
    std::vector<std::pair<std::string, bool>> statuses;
    std::vector<bool> offers;                            // forced flag of each offer
    std::vector<std::pair<bool, std::string>> verdicts;  // in-game rule and game of each snapshot
    std::vector<std::string> alerts, diagnoses;
    std::vector<Detection> detections;
    std::vector<std::pair<std::string, bool>> admin;
    int snapshots = 0;
    bool busy = false;
    void console_line(const std::string& text, const std::string& level,
                      const std::optional<std::string>& tip) override {
        lines.push_back({text, level, tip});
    }
    void snapshot_arrived(const telemetry::HardwareSnapshot&, bool in_game, const std::string& game) override {
        ++snapshots;
        verdicts.emplace_back(in_game, game);
    }
    void alert_raised(const std::string& text) override { alerts.push_back(text); }
    void event_detected(const std::string& kind, double at, bool in_game) override {
        detections.push_back({kind, at, in_game});
    }
    void diagnosis_arrived(const std::string& text) override { diagnoses.push_back(text); }
    void admin_status(const std::string& text, bool problem) override { admin.emplace_back(text, problem); }
    void ai_busy_changed(bool b) override { busy = b; }
    void update_status(const std::string& text, bool error) override { statuses.emplace_back(text, error); }
    void update_offered(const update::LatestRelease&, bool forced) override { offers.push_back(forced); }
};

// A returning user: the tour was seen, no update check at start.
config::Config returning() { return config::Config{{"onboarding_seen", true}, {"update_check_on_startup", false}}; }

struct Session {
    AppRig rig;
    Recorder seen;
    std::unique_ptr<SessionController> c;

    explicit Session(const config::Config& cfg = returning(), std::function<void(AppRig&)> tune = {}) {
        rig.write_config(cfg);
        if (tune) tune(rig);
        c = std::make_unique<SessionController>(rig.load(), rig.services(), seen);
        c->start();
    }
    // One poll: the collector's thread queues a snapshot, then 500 ms pass.
    void poll(const telemetry::HardwareSnapshot& s) {
        rig.collector->deliver(s);
        rig.scheduler->advance(500);
    }
    double now() const { return rig.clock.wall(); }
    void play(double seconds, double fps = 60.0) {
        for (double s = 0; s < seconds; s += 0.5) poll(game_snapshot(now(), fps, 1000.0 / fps));
    }
    int count(const std::string& text) const {
        int n = 0;
        for (const auto& l : seen.lines) n += l.text == text;
        return n;
    }
    int count_prefix(const std::string& prefix) const {
        int n = 0;
        for (const auto& l : seen.lines) n += l.text.rfind(prefix, 0) == 0;
        return n;
    }
    std::string t(const char* key) const { return i18n::t(c->lang(), key); }
    const Line& last() const { return seen.lines.back(); }
    // Saves run on a "settings-save" thread and report back on the owning thread.
    void finish_saves() {
        rig.threads.run_all();
        rig.scheduler->advance(0);
    }
};

TEST(Session, StartWritesTheAiStatusAndTheTipsAndStartsTheCollector) {
    struct Row {
        bool frames_from_rtss;
        std::vector<const char*> keys;
    };
    const Row rows[] = {
        {true, {"ai_using_local_offline", "rtss_tip", "safe_mode_tip"}},
        {false, {"ai_using_local_offline", "probe_install_hint"}},
    };
    for (const Row& r : rows) {
        Session s(returning(), [&](AppRig& rig) {
            rig.internet = false;
            rig.frames_from_rtss = r.frames_from_rtss;
        });
        EXPECT_EQ(s.rig.collector_counts->starts, 1);
        EXPECT_EQ(s.rig.collector_counts->interval_ms, 500);
        ASSERT_EQ(s.seen.lines.size(), r.keys.size());
        for (std::size_t i = 0; i < r.keys.size(); ++i) EXPECT_EQ(s.seen.lines[i].text, s.t(r.keys[i]));
        s.rig.scheduler->advance(1000);  // where RTSS gives no frames it is never looked for
        EXPECT_EQ(s.seen.lines.size(), r.keys.size());
    }
}

TEST(Session, RequestIdsAreASequenceAndAStaleAnswerIsDropped) {
    Session s;
    s.rig.ai->answers = {{"first answer", "Local analysis"}, {"second answer", "Local analysis"}};
    s.c->chat("why is it slow?");
    EXPECT_EQ(s.c->current_request_id(), std::optional<std::uint64_t>(1));
    EXPECT_TRUE(s.seen.busy);
    s.rig.scheduler->advance(70000);  // the first request's watchdog
    EXPECT_FALSE(s.c->ai_busy());
    s.c->chat("and now?");
    EXPECT_EQ(s.c->current_request_id(), std::optional<std::uint64_t>(2));
    ASSERT_EQ(s.rig.threads.size(), 2u);
    EXPECT_EQ(s.rig.threads.name(0), "ai-worker");
    s.rig.threads.run(0);  // the first request's late answer carries the old id
    s.rig.scheduler->advance(100);
    EXPECT_EQ(s.count("[Local analysis] first answer"), 0);
    EXPECT_TRUE(s.c->ai_busy());
    s.rig.threads.run(1);
    s.rig.scheduler->advance(100);
    EXPECT_EQ(s.count("[Local analysis] second answer"), 1);
    EXPECT_FALSE(s.c->ai_busy());
    EXPECT_FALSE(s.seen.busy);
    const auto items = s.c->history().items();
    ASSERT_EQ(items.size(), 1u);
    // The entry shows the question that was asked, then the answer.
    EXPECT_EQ(items[0].text, s.t("history_question_label") + ": and now?\n\n[Local analysis] second answer");
    EXPECT_EQ(items[0].kind, "chat");
    EXPECT_TRUE(s.seen.diagnoses.empty());  // a chat answer is no diagnosis
}

TEST(Session, AlertsFireOncePerEdge) {
    struct Row {
        std::vector<double> cpu;  // °C, one per poll
        int lines;
    };
    const Row rows[] = {{{96, 96, 96}, 1}, {{96, 96, 90, 96}, 2}, {{95}, 1}, {{94.9, 90}, 0}, {{0, 0}, 0}};
    for (const Row& r : rows) {
        Session s;
        for (double c : r.cpu) s.poll(game_snapshot(s.now(), 60, 16.7, c));
        EXPECT_EQ(s.count_prefix("CPU em temperatura elevada ("), r.lines);
        if (r.lines) {
            EXPECT_EQ(s.last().level, "critical");
        }
    }
    Session s;
    s.poll(game_snapshot(s.now(), 60, 16.7, 96.4));
    EXPECT_EQ(s.count("CPU em temperatura elevada (96°C)"), 1);
    EXPECT_EQ(s.c->active_alerts(), std::set<config::AlertKind>{config::AlertKind::CPU_HOT});
    EXPECT_EQ(s.seen.alerts, std::vector<std::string>{"CPU em temperatura elevada (96°C)"});  // for the desktop too
}

TEST(Session, FrametimeAlertNeedsAGame) {
    Session s;
    auto desktop = game_snapshot(s.now(), 60, 40.0);
    desktop.process_name = "Explorer.EXE";
    s.poll(desktop);
    EXPECT_EQ(s.count(s.t("alert_frametime")), 0);
    s.poll(game_snapshot(s.now(), 25, 40.0));
    EXPECT_EQ(s.count(s.t("alert_frametime")), 1);
    EXPECT_EQ(s.last().level, "warning");
}

TEST(Session, InGameRule) {
    struct Row {
        const char* name;
        double fps;
        bool in_game;
    };
    const Row rows[] = {
        {"eldenring.exe", 60, true},
        {"eldenring.exe", 9.9, false},
        {"eldenring.exe", 10, true},
        {"Explorer.EXE", 60, false},
        {"—", 60, false},
        {" N/A ", 60, false},
        {"Velmora", 60, false},
        {"", 60, false},
    };
    Session s;
    for (const Row& r : rows) {
        auto snap = game_snapshot(s.now(), r.fps, 1000.0 / r.fps);
        snap.process_name = r.name;
        EXPECT_EQ(s.c->is_in_game(snap), r.in_game) << r.name << " " << r.fps;
    }
    auto menu = game_snapshot(s.now(), 60, 16.7);
    menu.status = telemetry::ConnectionStatus::NO_GAME;
    EXPECT_FALSE(s.c->is_in_game(menu));
    telemetry::HardwareSnapshot empty;
    EXPECT_FALSE(s.c->is_in_game(empty));
    EXPECT_EQ(SessionController::game_name(&empty), "—");
}

TEST(Session, AnFpsDropStartsAnAnalysisAndIsStored) {
    Session s;
    s.rig.ai->answers = {{"GPU bound.\n\nTIP: lower the shadows", "Local analysis"}};
    s.play(6);
    s.poll(game_snapshot(s.now(), 30, 33.3));
    EXPECT_EQ(s.count_prefix("Queda de FPS detectada: 60 → 30 (−50%)"), 1);
    EXPECT_TRUE(s.c->ai_busy());
    ASSERT_EQ(s.rig.threads.size(), 1u);
    s.rig.threads.run(0);
    s.rig.scheduler->advance(100);
    EXPECT_FALSE(s.c->ai_busy());
    EXPECT_EQ(s.last().level, "warning");
    EXPECT_EQ(s.last().text, "[Local analysis] GPU bound.");
    EXPECT_EQ(s.last().tip, std::optional<std::string>("lower the shadows"));
    const auto items = s.c->history().items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, "fps_drop");
    EXPECT_EQ(items[0].game, "eldenring.exe");
    EXPECT_EQ(items[0].figures.fps_before, std::optional<double>(60.0));
    EXPECT_EQ(items[0].figures.fps_after, std::optional<double>(30.0));
    EXPECT_NE(items[0].text.find("DICA: lower the shadows"), std::string::npos);
    EXPECT_EQ(s.seen.diagnoses, std::vector<std::string>{"[Local analysis] GPU bound."});
    ASSERT_EQ(s.seen.detections.size(), 1u);  // the live graph's marker
    EXPECT_EQ(s.seen.detections[0].kind, "fps_drop");
    EXPECT_TRUE(s.seen.detections[0].in_game);
    EXPECT_EQ(s.seen.verdicts.back(), std::make_pair(true, std::string("eldenring.exe")));
}

TEST(Session, ADropWhileAiIsBusyIsLost) {
    Session s;
    s.c->chat("");  // a manual analysis is running
    EXPECT_EQ(s.count(s.t("ai_auto_request")), 1);
    s.play(6);
    s.poll(game_snapshot(s.now(), 30, 33.3));
    EXPECT_EQ(s.count_prefix("Queda de FPS detectada"), 0);
    EXPECT_EQ(s.rig.threads.size(), 1u);  // only the manual request
}

TEST(Session, AHitchRightAfterADropIsQuietAndLaterOneIsAnalysed) {
    for (double gap : {3.0, 6.0}) {  // s after the drop; the quiet time is 5 s
        Session s;
        s.play(6);
        s.poll(game_snapshot(s.now(), 30, 33.3));  // the drop
        ASSERT_EQ(s.count_prefix("Queda de FPS detectada"), 1);
        s.rig.threads.run(0);  // its answer arrives: AI idle again
        s.play(gap - 0.5);
        s.poll(game_snapshot(s.now(), 60, 120.0));  // the hitch
        EXPECT_EQ(s.count_prefix("Travamento detectado: FT "), gap < 5.0 ? 0 : 1) << gap;
        ASSERT_EQ(s.rig.threads.size(), gap < 5.0 ? 1u : 2u);
        if (gap < 5.0) continue;
        s.rig.threads.run(1);
        s.rig.scheduler->advance(100);
        const auto items = s.c->history().items();
        ASSERT_EQ(items.size(), 2u);
        const auto& hitch = items[1].kind == "hitch" ? items[1] : items[0];
        EXPECT_EQ(hitch.kind, "hitch");
        ASSERT_TRUE(hitch.figures.baseline_frame_time_ms && hitch.figures.spike_ratio);
        EXPECT_NEAR(*hitch.figures.baseline_frame_time_ms, 16.7, 0.1);
        EXPECT_EQ(hitch.figures.spike_frame_time_ms, std::optional<double>(120.0));
        EXPECT_NEAR(*hitch.figures.spike_ratio, 7.19, 0.05);  // 120 ms against 16.7 ms
        EXPECT_FALSE(hitch.figures.fps_before.has_value());
    }
}

TEST(Session, TheWatchdogFiresForTheCurrentRequestOnly) {
    Session s;
    s.c->chat("first");
    s.rig.threads.run(0);
    s.rig.scheduler->advance(100);  // first answered: idle
    s.rig.scheduler->advance(30000);
    s.c->chat("second");              // its watchdog is due 70 s later
    s.rig.scheduler->advance(40000);  // the first request's watchdog time
    EXPECT_EQ(s.count(s.t("ai_timeout")), 0);
    EXPECT_TRUE(s.c->ai_busy());
    s.rig.scheduler->advance(30000);
    EXPECT_EQ(s.count(s.t("ai_timeout")), 1);
    EXPECT_EQ(s.last().level, "critical");
    EXPECT_FALSE(s.c->ai_busy());
}

TEST(Session, ALateAnswerAfterTheWatchdogIsShownAndStored) {
    Session s;
    s.rig.ai->answers = {{"slow but sure", "Gemini"}};
    s.c->chat("are you there?");
    s.rig.scheduler->advance(70000);
    EXPECT_EQ(s.count(s.t("ai_timeout")), 1);
    s.rig.scheduler->advance(10000);
    s.rig.threads.run(0);  // answer at 80 s, no newer request
    s.rig.scheduler->advance(100);
    EXPECT_EQ(s.count("[Gemini] slow but sure"), 1);
    EXPECT_FALSE(s.c->ai_busy());
    EXPECT_EQ(s.c->history().items().size(), 1u);
}

TEST(Session, ChatWhileBusySaysWaitAndErrorsBecomeCriticalRecords) {
    Session s;
    s.rig.ai->answers = {{"!throw", ""}};
    s.c->chat("one");
    s.c->chat("two");
    EXPECT_EQ(s.count(s.t("ai_busy_wait")), 1);
    s.rig.threads.run(0);
    s.rig.scheduler->advance(100);
    EXPECT_EQ(s.last().text, "service exploded");
    EXPECT_EQ(s.last().level, "critical");
    const auto items = s.c->history().items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].source, "error");
}

TEST(Session, RtssAtStart) {
    struct Row {
        const char* state;
        bool installed;
        const char* key;  // empty: nothing written
    };
    const Row rows[] = {
        {"running", true, ""},
        {"started", true, "rtss_started_console"},
        {"missing", false, "rtss_missing_console"},
        {"failed", true, "rtss_start_failed"},
        {"failed", false, "rtss_missing_console"},
        {"!throw", true, "rtss_start_failed"},  // an error counts as failed
    };
    for (const Row& r : rows) {
        Session s(returning(), [&](AppRig& rig) {
            rig.rtss_state = r.state;
            rig.rtss_installed = r.installed;
        });
        const std::size_t before = s.seen.lines.size();
        s.rig.scheduler->advance(199);
        EXPECT_EQ(s.seen.lines.size(), before);
        s.rig.scheduler->advance(1);
        const bool says = *r.key != '\0';
        ASSERT_EQ(s.seen.lines.size(), before + (says ? 1 : 0)) << r.state;
        if (says) {
            EXPECT_EQ(s.last().text, s.t(r.key)) << r.state;
        }
    }
}

update::LatestRelease release_of(const std::string& version) {
    update::LatestRelease::Fields f;
    f.version = version;
    f.version_public = version == "0.9.0" ? "0.9.0 (beta)" : version;
    return update::LatestRelease(f);
}

TEST(Session, ManualUpdateCheck) {
    struct Row {
        const char* url;
        const char* manifest_version;  // empty: the fetch fails
        const char* status;
        bool error;
        bool offered;
    };
    const Row rows[] = {
        {"https://x/your_name/latest.json", "9.9.9", "", false,
         false},  // the skipped text, below: no error of the user's
        {"https://updates.invalid/latest.json", "",
         "Não foi possível verificar atualizações. (no manifest in this test)", true, false},
        {"https://updates.invalid/latest.json", "0.8.4-beta", "Você já está na versão mais recente.", false, false},
        {"https://updates.invalid/latest.json", "0.9.0", "Nova versão 0.9.0 (beta) disponível.", false, true},
    };
    for (const Row& r : rows) {
        config::Config cfg = returning();
        cfg["update_check_url"] = r.url;
        Session s(cfg, [&](AppRig& rig) {
            if (*r.manifest_version)
                rig.fetch = [v = std::string(r.manifest_version)](const std::string&) { return release_of(v); };
        });
        s.c->check_for_updates(true);
        if (s.rig.threads.size()) {
            EXPECT_EQ(s.rig.threads.name(0), "update-check");
            EXPECT_TRUE(s.c->update_check_busy());
            s.c->check_for_updates(true);  // a second check while one runs does nothing
            EXPECT_EQ(s.rig.threads.size(), 1u);
            s.rig.threads.run(0);
            s.rig.scheduler->advance(1);
        }
        EXPECT_FALSE(s.c->update_check_busy());
        ASSERT_FALSE(s.seen.statuses.empty()) << r.url;
        const std::string status = *r.status ? std::string(r.status) : s.t("update_check_skipped");
        EXPECT_EQ(s.seen.statuses.back(), std::make_pair(status, r.error));
        EXPECT_EQ(s.seen.offers.size(), r.offered ? 1u : 0u);
    }
}

TEST(Session, AReleaseRefusedForItsSignatureIsSaidAlsoByTheAutomaticCheck) {
    for (bool manual : {true, false}) {
        Session s(config::Config{{"onboarding_seen", true},
                                 {"update_check_on_startup", !manual},
                                 {"update_check_url", "https://updates.invalid/latest.json"}},
                  [](AppRig& rig) {
                      rig.fetch = [](const std::string&) -> update::LatestRelease {
                          throw update::UpdateSignatureError(update::UpdateSignatureError::Kind::INVALID,
                                                             "latest.json is not signed by the release key");
                      };
                  });
        if (manual)
            s.c->check_for_updates(true);
        else
            s.rig.scheduler->advance(3500);
        ASSERT_EQ(s.rig.threads.size(), 1u);
        s.rig.threads.run(0);
        s.rig.scheduler->advance(1);
        EXPECT_EQ(s.count(s.t("update_signature_refused")), 1);
        EXPECT_TRUE(s.seen.offers.empty());
        if (manual) {
            ASSERT_FALSE(s.seen.statuses.empty());
            EXPECT_EQ(s.seen.statuses.back(), std::make_pair(s.t("update_signature_refused"), true));
        }
    }
}

TEST(Session, TheAutomaticUpdateCheckIsScheduledAndSilent) {
    Session s(config::Config{{"onboarding_seen", true}, {"update_check_url", "https://updates.invalid/l.json"}});
    s.rig.scheduler->advance(3499);
    EXPECT_EQ(s.rig.threads.size(), 0u);
    s.rig.scheduler->advance(1);
    ASSERT_EQ(s.rig.threads.size(), 1u);
    s.rig.threads.run(0);  // fails: no manifest
    s.rig.scheduler->advance(1);
    EXPECT_TRUE(s.seen.statuses.empty());
}

TEST(Session, AdministratorRequest) {
    Session s;
    s.rig.admin = true;
    s.c->request_admin();
    EXPECT_EQ(s.last().text, s.t("already_admin"));
    EXPECT_EQ(s.rig.admin_requests, 0);
    s.rig.admin = false;
    const int saves = s.rig.saves;
    s.c->request_admin();
    EXPECT_EQ(s.rig.admin_requests, 0);  // not before the settings are written
    s.finish_saves();
    EXPECT_EQ(s.rig.saves, saves + 1);
    EXPECT_EQ(s.rig.admin_requests, 1);
    EXPECT_EQ(s.last().text, s.t("admin_cancelled"));
    EXPECT_EQ(s.last().level, "warning");
    EXPECT_EQ(s.seen.admin.back(), std::make_pair(s.t("admin_cancelled"), true));
    // The settings cannot be saved first: the request stops and says why.
    s.rig.save_override = [](config::Settings&) {
        throw std::filesystem::filesystem_error("cannot save settings",
                                                std::make_error_code(std::errc::read_only_file_system));
    };
    s.c->request_admin();
    s.finish_saves();
    EXPECT_EQ(s.rig.admin_requests, 1);
    EXPECT_EQ(s.last().level, "critical");
    EXPECT_EQ(s.last().text.rfind(s.t("settings_save_failed") + ": ", 0), 0u) << s.last().text;
    EXPECT_NE(s.last().text.find("cannot save settings"), std::string::npos);
    EXPECT_EQ(s.seen.admin.back(), std::make_pair(s.last().text, true));
}

TEST(Session, NoAdministratorRequestWhereNoElevationExists) {
    Session s(returning(), [](AppRig& rig) {
        rig.elevation_exists = false;
        rig.admin = true;  // even as root: nothing to elevate
    });
    s.c->request_admin();
    EXPECT_EQ(s.rig.admin_requests, 0);
    EXPECT_EQ(s.rig.threads.size(), 0u);  // nothing saved for a relaunch
    EXPECT_EQ(s.last().text, s.t("admin_not_needed"));
    EXPECT_EQ(s.seen.admin.back(), std::make_pair(s.t("admin_not_needed"), false));
}

TEST(Session, ASettingsSaveKeepsTheTourSeenAndRenewsTheClient) {
    Session s;
    config::Settings updated = s.c->settings();
    updated.language = config::Language::EN;
    updated.onboarding_seen = false;
    updated.presentmon_enabled = true;
    updated.ai.provider = ai::ProviderId::CLAUDE;
    std::vector<SaveOutcome> outcomes;
    s.c->save_settings(updated, [&](const SaveOutcome& o) { outcomes.push_back(o); });
    ASSERT_EQ(s.rig.threads.size(), 1u);
    EXPECT_EQ(s.rig.threads.name(0), "settings-save");
    EXPECT_EQ(s.c->lang(), "pt");  // nothing is in use before it is written
    s.finish_saves();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].error);
    EXPECT_TRUE(outcomes[0].change.language);
    EXPECT_FALSE(outcomes[0].change.theme);
    EXPECT_EQ(s.c->lang(), "en");
    EXPECT_EQ(s.last().text, i18n::t("en", "ai_using_free_online"));  // the status line, in the new language
    const config::Config file = s.rig.saved_config();
    EXPECT_EQ(file["onboarding_seen"], true);  // a save never brings the tour back
    EXPECT_EQ(file["language"], "en");
    EXPECT_EQ(file["ai_provider"], "claude");
    EXPECT_EQ(file["update_check_on_startup"], false);  // keys the page never edits stay
    EXPECT_EQ(s.rig.ai_settings.back().provider, ai::ProviderId::CLAUDE);
    EXPECT_EQ(s.rig.collector_counts->configures, (std::vector<std::pair<bool, bool>>{{true, false}}));

    // A failed save changes nothing and says why.
    s.rig.save_override = [](config::Settings&) {
        throw std::filesystem::filesystem_error("disk full", std::make_error_code(std::errc::no_space_on_device));
    };
    updated.theme = config::Theme::LIGHT;
    s.c->save_settings(updated, [&](const SaveOutcome& o) { outcomes.push_back(o); });
    s.finish_saves();
    ASSERT_EQ(outcomes.size(), 2u);
    ASSERT_TRUE(outcomes[1].error);
    EXPECT_NE(outcomes[1].error->find("disk full"), std::string::npos);
    EXPECT_EQ(s.c->settings().theme, config::Theme::DARK);
    s.c->mark_onboarding_seen();  // the tour marker's failed save is only logged
    s.finish_saves();
}

TEST(Session, SavesLandInTheOrderTheyWereAskedFor) {
    Session s;
    std::vector<std::string> written;  // languages, in the order the store wrote them
    s.rig.save_override = [&](config::Settings& settings) { written.push_back(config::to_string(settings.language)); };
    config::Settings en = s.c->settings();
    en.language = config::Language::EN;
    s.c->save_settings(en, {});
    s.c->change_settings([](config::Settings& settings) { settings.overlay_visible = false; }, "overlay switch");
    ASSERT_EQ(s.rig.threads.size(), 2u);
    s.rig.threads.run(1);  // the second thread writes both, oldest first
    s.rig.threads.run(0);  // nothing left for the first
    EXPECT_EQ(written, (std::vector<std::string>{"en", "pt"}));
    EXPECT_FALSE(s.c->settings().overlay_visible);
}

TEST(Session, StartUpSaysOnceWhatIsWrongWithTheUsersFiles) {
    std::vector<ai::AnalysisRecord> records;
    for (int i = 0; i < 3; ++i)
        records.push_back(
            ai::AnalysisRecord::create("cs2.exe", "chat", "Local analysis", "answer " + std::to_string(i)));
    const std::string whole = ai::AnalysisHistory::render(records);
    const std::string torn = whole.substr(0, whole.find("answer 2") + 4);  // the write stopped in the last record
    Session s(returning(), [&](AppRig& rig) {
        test::write_file(rig.locations().user_dir / "analysis_history.json", torn);
        rig.data_folder_problem = "Read-only file system";
    });
    EXPECT_EQ(s.c->history().items().size(), 2u);
    EXPECT_EQ(s.count(common::substitute(s.t("history_damaged"), {{"n", "2"}})), 1);
    EXPECT_EQ(s.count(s.t("data_folder_unwritable") + ": Read-only file system"), 1);
    EXPECT_EQ(s.seen.lines[0].level, "warning");
}

TEST(Session, AnInstalledProbeIsNotOfferedAgain) {
    for (bool installed : {false, true}) {
        Session s(returning(), [&](AppRig& rig) {
            rig.frames_from_rtss = false;
            rig.probe_installed = installed;
        });
        EXPECT_EQ(s.count(s.t("probe_install_hint")), installed ? 0 : 1);
    }
}

std::vector<std::filesystem::path> recorded(const AppRig& rig) {
    std::vector<std::filesystem::path> files;
    const auto folder = rig.locations().user_dir / "sessions";
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == SESSION_EXTENSION) files.push_back(e.path());
    return files;
}

TEST(Session, RecordsTheGameAndItsEventsAndEndsTheSessionOnClose) {
    Session s;
    s.play(6);
    s.poll(game_snapshot(s.now(), 30, 33.3));  // a drop, marked in the recording
    ASSERT_EQ(s.seen.detections.size(), 1u);
    s.c->close();
    const auto files = recorded(s.rig);
    ASSERT_EQ(files.size(), 1u);
    auto loaded = load_session_file(files[0]);
    ASSERT_TRUE(loaded.session);
    EXPECT_EQ(loaded.session->header.game, "eldenring.exe");
    ASSERT_EQ(loaded.session->events.size(), 1u);
    EXPECT_EQ(loaded.session->events[0].kind, "fps_drop");
    EXPECT_EQ(loaded.session->events[0].before, 60.0);
    EXPECT_EQ(loaded.session->events[0].during, 30.0);
}

TEST(Session, ASessionUnlikeTheGamesUsualIsSaidAndKept) {
    Session s(config::Config{{"onboarding_seen", true}, {"update_check_on_startup", false}, {"language", "en"}});
    {
        // Three earlier sessions of the game make its usual.
        config::Settings en;
        en.language = config::Language::EN;
        SessionRecording earlier(s.rig.locations().user_dir / "sessions", en, {});
        for (int i = 0; i < 3; ++i) {
            for (const auto& p : test::vkcube_play(1000.0 + i * 1000.0, 1.0)) earlier.on_poll(p, true, "vkcube", en);
            earlier.finish(en);
        }
    }
    const auto polls = test::vkcube_play(5000.0, 1.3);  // every frame 30 % slower
    ASSERT_FALSE(polls.empty());
    for (const auto& p : polls) s.rig.collector->deliver(p);
    s.rig.scheduler->advance(100);
    s.c->close();  // ends the session: it is compared with the usual
    const std::string below = "Average FPS 23% below your usual for this game";
    bool said = false;
    for (const auto& l : s.seen.lines) said = said || (l.level == "warning" && l.text.find(below) != std::string::npos);
    EXPECT_TRUE(said);
    const auto items = s.c->history().items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].kind, "baseline");
    EXPECT_EQ(items[0].game, "vkcube");
    EXPECT_EQ(items[0].source, "Velmora");
    EXPECT_NE(items[0].text.find(below), std::string::npos) << items[0].text;
}

TEST(Session, RecordingSwitchedOffFromTheSessionsPageIsSavedAndRecordsNothing) {
    Session s;
    s.c->set_recording(false, 2000);
    s.finish_saves();
    EXPECT_EQ(s.rig.saved_config()["session_recording"], false);
    EXPECT_EQ(s.rig.saved_config()["session_storage_mb"], 2000);
    s.play(3);
    s.c->close();
    EXPECT_TRUE(recorded(s.rig).empty());
}

TEST(Session, TheSensorListingFollowsThePage) {
    Session s;
    s.c->set_sensor_listing(true);
    s.c->set_sensor_listing(false);
    EXPECT_EQ(s.rig.collector_counts->listings, (std::vector<bool>{true, false}));
}

TEST(Session, AnUnusableHistoryFileNeverStopsTheSession) {
    Session s(returning(), [](AppRig& rig) {
        test::write_file(rig.locations().user_dir / "analysis_history.json", "[{\"kind\": 5}, 17");
    });
    const std::size_t kept = s.c->history().items().size();  // whatever of the file could be read
    s.c->add_tool_result("ping_test", "Ping", "avg 12 ms");
    s.c->add_tool_result("ping_test", "Ping", "  ");  // blank: ignored
    ASSERT_EQ(s.c->history().items().size(), kept + 1);
    EXPECT_EQ(s.c->history().items().back().game, "—");
    s.c->clear_history();
    EXPECT_TRUE(s.c->history().items().empty());
}

// The owning thread is woken when a snapshot arrives, once for all that
// arrived together, and keeps no timer of its own while nothing comes.
TEST(Session, SnapshotsAreDrainedOnArrivalWithoutATimerOfTheirOwn) {
    Session s;
    s.rig.scheduler->advance(60000);  // the start's own timers are done
    EXPECT_EQ(s.rig.scheduler->pending(), 0u);
    telemetry::HardwareSnapshot empty;
    s.rig.collector->deliver(empty);
    s.rig.collector->deliver(empty);
    EXPECT_EQ(s.rig.scheduler->pending(), 1u);  // one drain for both
    s.rig.scheduler->advance(0);
    EXPECT_EQ(s.seen.snapshots, 2);
    EXPECT_EQ(s.rig.scheduler->pending(), 0u);
    s.rig.collector->deliver(empty);  // after a drain, the next one asks again
    s.rig.scheduler->advance(0);
    EXPECT_EQ(s.seen.snapshots, 3);
    s.rig.collector->deliver(empty);
    s.c.reset();
    s.rig.scheduler->advance(0);  // a drain asked for by a destroyed session does nothing
    EXPECT_EQ(s.seen.snapshots, 3);
}

TEST(Session, ClosingStopsTheCollectorOnceAndLaterSnapshotsAreIgnored) {
    Session s;
    telemetry::HardwareSnapshot empty;
    s.poll(empty);  // a snapshot with every field absent is harmless
    EXPECT_EQ(s.seen.snapshots, 1);
    EXPECT_TRUE(s.c->active_alerts().empty());
    s.c->close();
    EXPECT_EQ(s.rig.collector_counts->stops, 1);
    s.poll(game_snapshot(s.now(), 60, 16.7, 99));
    s.rig.scheduler->advance(1000);
    EXPECT_EQ(s.seen.snapshots, 1);
    EXPECT_EQ(s.count_prefix("CPU em temperatura elevada"), 0);
    s.c.reset();
    EXPECT_EQ(s.rig.collector_counts->stops, 1);  // not stopped twice
    s.rig.scheduler->advance(100000);             // timers of a destroyed session do nothing
}

}  // namespace
}  // namespace velmora::session
