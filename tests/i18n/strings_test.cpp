#include "i18n/strings.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "common/text.hpp"

namespace velmora::i18n {
namespace {

// The catalogue's keys, by page or area.
const std::vector<std::string> EXPECTED_KEYS = {
    "app_title", "app_subtitle", "nav_dashboard", "nav_system", "nav_tools", "nav_history", "nav_settings",
    "nav_about", "section_monitoring", "section_tools", "section_ai", "dashboard_title", "dashboard_desc",
    "cpu_temp", "cpu_load", "gpu_temp", "gpu_load", "vram", "disk_io", "ram_usage", "fps", "frametime",
    "fps_lows", "fps_lows_sub", "bg_cpu", "ping", "packet_loss", "metric_session_min", "metric_session_max",
    "net_card", "net_wifi", "net_ethernet", "net_link", "net_theoretical", "net_ok_online", "net_bad_online",
    "net_warn_online", "net_disconnected", "net_band_24", "net_band_5", "net_band_58", "net_band_6",
    "game_process", "game_active", "cpu_temp_admin", "cpu_temp_admin_hint", "cpu_temp_kernel",
    "cpu_temp_kernel_hint", "cpu_temp_src_acpi", "cpu_temp_src_lhm", "cpu_soc", "igpu_temp",
    "status_connected", "status_need_admin", "status_sensors_offline", "status_fps_offline", "status_no_game",
    "status_partial", "fps_source_rtss", "fps_source_presentmon", "rtss_open_btn", "rtss_download_link",
    "rtss_missing_msg", "rtss_download_url", "not_available", "celsius", "percent", "ms",
    "rtss_missing_console", "rtss_started_console", "rtss_start_failed", "alert_cpu_hot", "alert_gpu_hot",
    "alert_frametime", "safe_mode_tip", "already_admin", "admin_cancelled", "rtss_tip", "fps_drop_detected",
    "hitch_detected", "ai_console", "ai_placeholder", "ai_send", "ai_copy_all", "ai_copy", "ai_select_all",
    "ai_export", "ai_export_empty", "ai_export_done", "ai_export_failed", "ai_export_column",
    "ai_api_key_missing", "ai_thinking", "ai_busy", "ai_busy_wait", "ai_tip_label", "ai_auto_request",
    "ai_timeout", "ai_provider", "ai_model", "ai_api_key", "ai_base_url", "ai_base_url_hint_gemini",
    "ai_base_url_hint_claude", "ai_base_url_hint_openai", "ai_base_url_hint_custom", "ai_key_hint",
    "ai_free_tier_hint", "ai_gemini_link", "ai_gemini_url", "ai_using", "ai_using_free_online",
    "ai_using_local_offline", "ai_key_validate", "ai_key_validating", "ai_key_valid_ok", "ai_key_valid_fail",
    "ai_key_valid_empty", "ai_key_valid_network", "ai_key_check_mark", "settings_title", "settings_desc",
    "settings_safe_title", "settings_safe_desc", "theme", "language", "save", "saved", "presentmon_enable",
    "presentmon_hint", "lhm_kernel_enable", "lhm_kernel_hint", "run_as_admin", "about_title", "about_desc",
    "about_developed", "about_suggestions", "system_title", "system_desc", "system_refresh", "system_loading",
    "system_error", "system_this_pc", "system_custom_pc", "system_sec_cpu", "system_sec_ram",
    "system_sec_gpu", "system_sec_storage", "system_sec_base", "system_processor", "system_manufacturer",
    "system_cores_threads", "system_max_clock", "system_socket", "system_installed_ram", "system_channel",
    "system_ram_makers", "system_dimm", "system_gpu", "system_vram", "system_vram_unknown", "system_driver",
    "system_disk", "system_ssd", "system_hdd", "system_disk_healthy", "system_storage_short",
    "system_motherboard", "system_board_version", "system_bios", "system_os", "system_os_build",
    "system_type", "system_channel_single", "system_channel_dual", "system_channel_triple",
    "system_channel_quad", "system_channel_flex", "system_channel_likely", "system_channel_unbalanced",
    "system_export", "system_export_html", "system_export_txt", "system_export_excel", "system_export_pdf",
    "system_export_all", "system_export_generated", "system_export_summary", "system_export_field",
    "system_export_value", "system_export_need_data", "system_export_done", "system_export_failed",
    "tools_title", "tools_desc", "tool_speed_title", "tool_speed_desc", "tool_speed_run", "tool_ping_title",
    "tool_ping_desc", "tool_ping_run", "tool_idle", "tool_running", "tool_busy", "tool_done", "tool_failed",
    "tool_prog_ping", "tool_prog_warmup", "tool_prog_download", "tool_prog_upload", "tool_prog_done",
    "tool_speed_result", "tool_ping_result_adv", "tool_na", "tool_upload_skip", "ping_packet_size",
    "ping_frequency", "ping_duration", "ping_acceptable", "ping_preset", "ping_preset_default",
    "ping_preset_competitive", "ping_preset_overwatch", "ping_preset_stress", "ping_preset_quick",
    "ping_server", "ping_warmup", "ping_plan_summary", "history_title", "history_desc", "history_empty",
    "history_no_match", "history_clear", "history_kind_manual", "history_kind_chat", "history_kind_drop",
    "history_kind_hitch", "history_kind_speed", "history_kind_ping", "history_period", "history_period_today",
    "history_period_7d", "history_period_30d", "history_period_all", "history_page", "history_count",
    "history_prev", "history_next", "history_export", "history_export_selected", "history_export_filtered",
    "history_export_title", "history_export_json", "history_export_none", "history_export_empty",
    "history_export_done", "history_export_failed", "history_export_count", "history_field_game",
    "history_field_kind", "history_field_source", "history_field_time", "history_field_text",
    "history_field_fps", "tour_title", "tour_step1_title", "tour_step1_body", "tour_step2_title",
    "tour_step2_body", "tour_go_settings", "tour_later", "tour_replay", "tour_replay_hint", "update_title",
    "update_available", "update_current", "update_notes", "update_now", "update_later", "update_forced",
    "update_checking", "update_up_to_date", "update_check_failed", "update_check_skipped",
    "update_downloading_title", "update_downloading", "update_download_failed", "update_close_prompt",
    "update_install_and_exit", "update_cancel", "update_close", "update_check_btn", "update_section_title",
    "update_section_desc",
    // Frame probe (Linux)
    "fps_source_probe", "probe_missing_msg", "probe_install_hint", "probe_steam_label", "probe_steam_line",
    "probe_gl_label", "probe_gl_line", "probe_copy_btn", "status_no_game_probe", "status_fps_offline_probe",
    "fps_lows_sub_exact", "lows_tip_title", "lows_tip_line", "lows_tip_60s", "lows_tip_session", "lows_tip_frames",
    // Desktop window: the notice for API keys no keyring can protect.
    "keys_session_only",
};

// Keys added beside the catalogue above, by area.
const std::vector<std::string> ADDED_KEYS = {
    // settings page: key storage, show/hide, refused input
    "ai_key_show", "ai_key_hide", "ai_key_storage_keyring", "ai_key_storage_dpapi", "ai_key_storage_session",
    "ai_key_storage_locked", "ai_key_storage_plain", "ai_key_bad_chars", "ai_key_too_long", "ai_base_url_bad",
    "settings_not_saved",
    // History page: the question before clearing.
    "history_clear_confirm",
    // Update check: manifests refused for their signature.
    "update_signature_refused", "update_signature_no_key",
    // Dashboard: the description beside the frame probe, the GPU asleep.
    "dashboard_desc_probe", "gpu_asleep", "gpu_asleep_tip",
    // Sensors page: its controls and the names of the collector's own figures.
    "nav_sensors", "sensors_title", "sensors_desc", "sensors_filter", "sensors_reset", "sensors_export",
    "sensors_col_sensor", "sensors_col_current", "sensors_col_min", "sensors_col_max", "sensors_col_avg",
    "sensors_col_unit", "sensors_col_source", "sensors_col_device", "sensors_export_done", "sensors_export_failed",
    "sensors_waiting", "sensor_dev_cpu", "sensor_dev_gpu", "sensor_dev_igpu", "sensor_dev_memory", "sensor_dev_disk",
    "sensor_dev_pressure", "sensor_dev_network", "sensor_dev_frames", "sensor_temperature", "sensor_soc_temperature",
    "sensor_load", "sensor_clock", "sensor_maximum_clock", "sensor_package_power", "sensor_package_power_limit",
    "sensor_thermal_throttle_events", "sensor_core_clock", "sensor_power", "sensor_power_limit", "sensor_vram_used",
    "sensor_vram_total", "sensor_throttle_reasons_bits", "sensor_ram_in_use", "sensor_ram_used",
    "sensor_major_page_faults", "sensor_swap_in", "sensor_swap_out", "sensor_read", "sensor_write",
    "sensor_cpu_some_10_s", "sensor_cpu_full_10_s", "sensor_i_o_some_10_s", "sensor_i_o_full_10_s",
    "sensor_memory_some_10_s", "sensor_memory_full_10_s", "sensor_ping", "sensor_packet_loss", "sensor_link_speed",
    "sensor_fps", "sensor_frame_time", "sensor_1_low",
    // Window: saves, damaged files and the Linux desktop as they really went.
    "settings_waiting_keyring", "settings_saving", "settings_save_failed", "config_unreadable", "history_damaged",
    "data_folder_unwritable", "ai_log_view_trimmed", "admin_not_needed", "run_as_root", "settings_safe_desc_linux",
    "tool_speed_error", "tool_ping_error", "tool_speed_source", "tool_ping_no_reply", "tool_ping_no_reply_status",
    "ping_custom_server", "ping_custom_host_hint", "ping_custom_host_add", "ping_custom_host_bad", "system_export_overwrite", "history_question_label", "probe_fold_show",
    "probe_fold_hide",
    // Desktop life: tray icon, notifications, close to tray, start with the session.
    "tray_show", "tray_hide", "tray_quit", "tray_tooltip", "desktop_settings_title", "desktop_notify_caption",
    "close_to_tray", "start_minimized", "start_with_session", "notify_session_summary", "notify_alerts_hidden",
    "notify_diagnosis_hidden", "no_tray_refused", "autostart_failed", "notify_session_title", "notify_session_body",
    "notify_alert_title", "notify_diagnosis_title",
    // Recorded sessions, imports, --analyse, baselines, the live graph and the Sessions page.
    "session_file_unreadable", "session_file_not_a_log", "session_file_no_frames", "session_rows_skipped",
    "session_tail_dropped", "session_per_frame", "session_per_poll", "session_top_processes", "analyse_usage",
    "analyse_header", "analyse_run", "analyse_lows", "analyse_percentiles", "analyse_events_line",
    "analyse_network", "analyse_event_drop", "analyse_event_hitch", "baseline_below", "baseline_above",
    "baseline_avg_fps", "baseline_low_1pct", "baseline_hitches", "baseline_ping", "live_graph_title",
    "graph_fixed_scale", "nav_sessions", "sessions_none", "session_import", "session_export", "session_exported",
    "session_cpu_clock", "session_gpu_clock", "session_recording", "session_storage_cap", "session_delete_all",
    "session_deleted", "history_open_sessions", "history_kind_baseline",
    // Sidebar (Linux): the live switch of the in-game overlay.
    "overlay_switch", "overlay_switch_tip",
    // Settings page (Linux): each game's overlay and frame limiter.
    "overlay_games_title", "overlay_games_desc", "overlay_games_none", "overlay_game_overlay",
    "overlay_game_fps_limit", "overlay_fps_off", "overlay_game_remove", "overlay_game_placeholder",
    "overlay_game_add", "overlay_game_bad", "overlay_game_taken", "overlay_game_full",
};

// Placeholders that callers fill; every other text has none.
const std::map<std::string, std::set<std::string>> PLACEHOLDERS = {
    // Recorded sessions, imports, --analyse and baselines.
    {"session_rows_skipped", {"count", "lines"}},
    {"session_tail_dropped", {"bytes"}},
    {"analyse_header", {"game", "kind", "source"}},
    {"analyse_run", {"duration", "fps", "frames"}},
    {"analyse_percentiles", {"median", "ninetieth", "ninety_fifth", "ninety_ninth", "ninety_ninth_nine", "max"}},
    {"analyse_lows", {"one_pct", "one_avg", "tenth_pct", "tenth_avg"}},
    {"analyse_events_line", {"drops", "hitches", "per_hour"}},
    {"analyse_network", {"loss", "ping"}},
    {"analyse_event_drop", {"at", "before", "during", "pct"}},
    {"analyse_event_hitch", {"at", "before", "during", "pct"}},
    {"baseline_below", {"metric", "pct"}},
    {"baseline_above", {"metric", "pct"}},
    {"alert_cpu_hot", {"temp"}},
    {"sensors_export_done", {"path"}},
    {"sensors_export_failed", {"path"}},
    {"alert_gpu_hot", {"temp"}},
    {"fps_drop_detected", {"before", "after", "pct"}},
    {"hitch_detected", {"before", "after", "ratio"}},
    {"metric_session_min", {"value"}},
    {"metric_session_max", {"value"}},
    {"history_page", {"page", "pages"}},
    {"history_count", {"shown", "total"}},
    {"history_export_count", {"n"}},
    {"ping_packet_size", {"n"}},
    {"ping_frequency", {"n"}},
    {"ping_duration", {"n"}},
    {"ping_acceptable", {"n"}},
    {"ping_plan_summary", {"total", "kb"}},
    {"update_available", {"version"}},
    {"update_current", {"version"}},
    {"probe_gl_line", {"lib"}},
    {"lows_tip_line", {"period", "pct_one", "pct_tenth", "avg_one", "avg_tenth"}},
    {"lows_tip_frames", {"n"}},
    {"history_damaged", {"n"}},
    {"tool_ping_no_reply", {"host"}},
    {"system_export_overwrite", {"file"}},
    {"tool_speed_result", {"down", "down_srv", "up", "up_srv", "ping", "loss", "recv", "sent", "sec"}},
    {"tool_ping_result_adv",
     {"host", "ping", "pmin", "pmax", "jitter", "loss", "recv", "sent", "delay", "high", "size", "freq", "kb", "sec"}},
    // Shown literally as notation for the user's base URL; nobody fills it.
    {"tray_tooltip", {"game", "fps", "cpu", "gpu"}},
    {"autostart_failed", {"reason"}},
    {"notify_session_title", {"game"}},
    {"notify_session_body", {"duration", "avg", "low", "drops", "hitches"}},
    {"ai_base_url_hint_claude", {"base"}},
    {"ai_base_url_hint_openai", {"base"}},
    {"ai_base_url_hint_custom", {"base"}},
};

std::set<std::string> names_in(const std::string& text) {
    std::set<std::string> out;
    static const std::regex name(R"(\{([a-z_]+)\})");
    for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) out.insert((*it)[1]);
    return out;
}

TEST(Strings, BothTablesHoldExactlyTheCatalogueKeys) {
    ASSERT_EQ(EXPECTED_KEYS.size(), 311u);
    std::set<std::string> expected(EXPECTED_KEYS.begin(), EXPECTED_KEYS.end());
    ASSERT_EQ(expected.size(), 311u) << "no key listed twice";
    for (const auto& key : ADDED_KEYS) EXPECT_TRUE(expected.insert(key).second) << "listed twice: " << key;
    ASSERT_EQ(STRINGS.size(), 2u);
    for (const char* lang : {"pt", "en"}) {
        SCOPED_TRACE(lang);
        const StringTable* table = STRINGS.find(lang);
        ASSERT_NE(table, nullptr);
        std::set<std::string> have;
        for (const auto& [key, text] : *table) {
            have.insert(key);
            EXPECT_FALSE(text.empty()) << key;
            EXPECT_TRUE(common::is_valid_utf8(text)) << key;
        }
        EXPECT_EQ(have, expected);
    }
}

TEST(Strings, PlaceholdersAreOnlyThoseCallersFill) {
    std::vector<std::string> keys = EXPECTED_KEYS;
    keys.insert(keys.end(), ADDED_KEYS.begin(), ADDED_KEYS.end());
    for (const auto& key : keys) {
        auto it = PLACEHOLDERS.find(key);
        const std::set<std::string> expected = it == PLACEHOLDERS.end() ? std::set<std::string>{} : it->second;
        for (const char* lang : {"pt", "en"}) {
            const std::string text = t(lang, key);
            EXPECT_EQ(names_in(text), expected) << lang << " " << key;
            // No brace outside a placeholder.
            std::string rest = std::regex_replace(text, std::regex(R"(\{[a-z_]+\})"), "");
            EXPECT_EQ(rest.find_first_of("{}"), std::string::npos) << lang << " " << key;
        }
    }
}

TEST(Strings, LookupFallbacks) {
    struct Case {
        std::optional<std::string> lang;
        std::string key;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"en", "nav_history", "History"},
        {"pt", "nav_history", "Histórico"},
        {"fr", "nav_history", "Histórico"},
        {"", "nav_history", "Histórico"},
        {std::nullopt, "nav_history", "Histórico"},
        {"EN", "save", "Salvar"},
        {"en", "save", "Save"},
        {"en", "no_such_key", "no_such_key"},
        {"pt", "no_such_key", "no_such_key"},
        {"xx", "", ""},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> lang;
        if (c.lang) lang = *c.lang;
        EXPECT_EQ(t(lang, c.key), c.expected) << c.lang.value_or("<absent>") << " " << c.key;
    }
}

TEST(Strings, PeriodLabelsDifferInEachLanguage) {
    for (const char* lang : {"pt", "en"}) {
        std::set<std::string> labels;
        for (const char* code : {"today", "7d", "30d", "all"})
            labels.insert(t(lang, std::string("history_period_") + code));
        EXPECT_EQ(labels.size(), 4u) << lang;
    }
    EXPECT_EQ(t("pt", "history_period_7d"), "Últimos 7 dias");
    EXPECT_EQ(t("en", "history_period_all"), "All");
}

TEST(Strings, TypographicCharactersAndAddresses) {
    for (const char* lang : {"pt", "en"}) {
        SCOPED_TRACE(lang);
        for (const char* key : {"ai_key_validating", "update_checking", "system_loading", "update_downloading"})
            EXPECT_TRUE(common::ends_with(t(lang, key), "\xE2\x80\xA6")) << key;  // one ellipsis character
        for (const char* key : {"ai_thinking", "tool_running", "fps_drop_detected", "hitch_detected"})
            EXPECT_TRUE(common::ends_with(t(lang, key), "...")) << key;
        EXPECT_NE(t(lang, "fps_drop_detected").find("(\xE2\x88\x92{pct}%)"), std::string::npos);  // U+2212
        EXPECT_NE(t(lang, "hitch_detected").find("(\xC3\x97{ratio})"), std::string::npos);        // U+00D7
        EXPECT_EQ(t(lang, "not_available"), "\xE2\x80\x94");
        EXPECT_EQ(t(lang, "celsius"), "\xC2\xB0" "C");
        EXPECT_EQ(t(lang, "ai_key_check_mark"), "\xE2\x9C\x93");
        const std::string url = t(lang, "ai_gemini_url");
        EXPECT_EQ(url.rfind("https://", 0), 0u);
        EXPECT_TRUE(common::ends_with(t(lang, "ai_using_free_online"), url));
        EXPECT_TRUE(common::ends_with(t(lang, "rtss_missing_console"), t(lang, "rtss_download_url")));
        EXPECT_NE(t(lang, "ai_base_url_hint_openai").find("http://127.0.0.1:11434/v1 (Ollama)"), std::string::npos);
        EXPECT_EQ(common::split_lines(t(lang, "tool_speed_result")).size(), 5u);
        EXPECT_EQ(common::split_lines(t(lang, "tool_ping_result_adv")).size(), 7u);
    }
    EXPECT_EQ(t("en", "tool_speed_result"),
              "Download: {down} Mbps{down_srv}\nUpload: {up} Mbps{up_srv}\nPing: {ping} ms\n"
              "Packet loss: {loss}% ({recv}/{sent})\nDuration: {sec}s");
    EXPECT_EQ(common::replace_all(t("pt", "tool_speed_result"), "Duração:", "Duration:"), t("en", "tool_speed_result"));
    EXPECT_EQ(t("pt", "ai_base_url_hint_claude"),
              "Claude: padrão https://api.anthropic.com — o app chama {base}/v1/messages. Altere só se usar um proxy compatível.");
}

TEST(Strings, SubstitutionFillsOnlyThePlaceholder) {
    EXPECT_EQ(common::substitute(t("en", "alert_cpu_hot"), {{"temp", "96"}}), "CPU temperature elevated (96°C)");
    EXPECT_EQ(common::substitute(t("pt", "history_page"), {{"page", "1"}, {"pages", "3"}}), "Página 1 de 3");
}

}  // namespace
}  // namespace velmora::i18n
