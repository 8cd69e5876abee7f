#include "ai/local_analysis.hpp"
#include "ai/analysis_test_util.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "ai/tips.hpp"
#include "common/format.hpp"
#include "common/text.hpp"

namespace velmora::ai {
namespace {

using telemetry::HardwareSnapshot;
using test::calm;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::string body_of(const std::string& text) { return split_analysis_tip(text).first; }

TEST(LocalSnapshot, EmptySnapshotFullTextBothLanguages) {
    const HardwareSnapshot s;
    EXPECT_EQ(local_snapshot_analysis(s, "en"),
              "[Local analysis] Metrics look stable (CPU N/A°C / N/A%, GPU N/A°C / N/A%, RAM N/A%, FPS N/A, 1% N/A, "
              "FT N/A, ping N/A, loss N/A, proc N/A). No obvious bottleneck.\n\n"
              "TIP: If it feels stable, just monitor; analyze again when you notice drops or hitching.");
    EXPECT_EQ(local_snapshot_analysis(s, "pt"),
              "[Análise local] Métricas estáveis no momento (CPU N/A°C / N/A%, GPU N/A°C / N/A%, RAM N/A%, FPS N/A, "
              "1% N/A, FT N/A, ping N/A, loss N/A, proc N/A). Sem gargalo óbvio no snapshot.\n\n"
              "DICA: Se estiver estável, só monitore; analise de novo ao notar queda ou travamento.");
    EXPECT_EQ(local_snapshot_analysis(s, "pt-BR"), local_snapshot_analysis(s, "en"));
}

TEST(LocalSnapshot, StableFindingUsesPromptFormats) {
    HardwareSnapshot s;
    s.cpu_temp_c = 55.25;
    s.cpu_load_pct = 31.0;
    s.gpu_temp_c = 61.0;
    s.gpu_load_pct = 70.35;
    s.ram_usage_pct = 41.0;
    s.fps = 144.0;
    s.fps_1pct = 100.0;
    s.frametime_ms = 6.944;
    s.ping_ms = 18.125;
    s.packet_loss_pct = 0.0;
    s.process_name = "cs2.exe";
    EXPECT_EQ(body_of(local_snapshot_analysis(s, "en")),
              "[Local analysis] Metrics look stable (CPU 55.2°C / 31.0%, GPU 61.0°C / 70.3%, RAM 41.0%, FPS 144.0, "
              "1% 100.0, FT 6.94, ping 18.12, loss 0.0, proc cs2.exe). No obvious bottleneck.");
}

struct SnapCase {
    const char* name;
    void (*setup)(HardwareSnapshot&);
    const char* lang;
    const char* findings;  // the body after the prefix
};

class LocalSnapshotRules : public ::testing::TestWithParam<SnapCase> {};

TEST_P(LocalSnapshotRules, Findings) {
    const SnapCase& c = GetParam();
    HardwareSnapshot s;
    c.setup(s);
    const std::string prefix = std::string(c.lang) == "pt" ? "[Análise local] " : "[Local analysis] ";
    EXPECT_EQ(body_of(local_snapshot_analysis(s, c.lang)), prefix + c.findings);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocalSnapshotRules,
    ::testing::Values(
        SnapCase{"admin_needed", [](HardwareSnapshot& s) { s.cpu_temp_needs_admin = true; }, "en",
                 "CPU temp unavailable — run as Administrator (Intel/AMD MSR)."},
        SnapCase{"admin_needed_pt", [](HardwareSnapshot& s) { s.cpu_temp_needs_admin = true; }, "pt",
                 "CPU temp indisponível — rode como Administrador (MSR Intel/AMD)."},
        SnapCase{"cpu_96_only_very_hot", [](HardwareSnapshot& s) { s.cpu_temp_c = 96.0; }, "en",
                 "CPU very hot (96°C) — thermal throttling risk."},
        SnapCase{"cpu_85_warm", [](HardwareSnapshot& s) { s.cpu_temp_c = 85.0; }, "en",
                 "CPU warm (85°C) — watch cooler/paste."},
        SnapCase{"gpu_90_5_rounds_even", [](HardwareSnapshot& s) { s.gpu_temp_c = 90.5; }, "en",
                 "GPU very hot (90°C) — thermal/power limit possible."},
        SnapCase{"gpu_warm_pt", [](HardwareSnapshot& s) { s.gpu_temp_c = 89.5; }, "pt", "GPU aquecendo (90°C)."},
        SnapCase{"cpu_saturated", [](HardwareSnapshot& s) { s.cpu_load_pct = 95.0; }, "en",
                 "CPU saturated (95%) — CPU bottleneck or background app."},
        SnapCase{"cpu_load_high_pt", [](HardwareSnapshot& s) { s.cpu_load_pct = 80.0; }, "pt",
                 "CPU com carga alta (80%)."},
        SnapCase{"gpu_saturated_pt", [](HardwareSnapshot& s) { s.gpu_load_pct = 99.4; }, "pt",
                 "GPU saturada (99%) — limite de GPU/settings."},
        SnapCase{"gpu_load_high", [](HardwareSnapshot& s) { s.gpu_load_pct = 85.0; }, "en", "GPU load high (85%)."},
        SnapCase{"ram_critical", [](HardwareSnapshot& s) { s.ram_usage_pct = 90.0; }, "en",
                 "RAM critical (90%) — close apps or lower textures."},
        SnapCase{"ram_high_80_5", [](HardwareSnapshot& s) { s.ram_usage_pct = 80.5; }, "en", "RAM high (80%)."},
        SnapCase{"vram_92_5_rounds_even",
                 [](HardwareSnapshot& s) {
                     s.vram_used_mb = 7400.0;
                     s.vram_total_mb = 8000.0;
                 },
                 "en", "VRAM nearly full (92%) — lower textures/resolution."},
        SnapCase{"vram_high_pt",
                 [](HardwareSnapshot& s) {
                     s.vram_used_mb = 6400.0;
                     s.vram_total_mb = 8000.0;
                 },
                 "pt", "VRAM alta (80%)."},
        SnapCase{"disk_50_and_absent_is_quiet",
                 [](HardwareSnapshot& s) {
                     s.disk_read_mb_s = 50.0;
                     s.gpu_temp_c = 86.0;
                 },
                 "en", "GPU warm (86°C)."},
        SnapCase{"disk_50_and_30",
                 [](HardwareSnapshot& s) {
                     s.disk_read_mb_s = 50.0;
                     s.disk_write_mb_s = 30.0;
                 },
                 "en", "Disk busy (R 50 / W 30 MB/s) — possible I/O stutter."},
        SnapCase{"disk_write_only_pt", [](HardwareSnapshot& s) { s.disk_write_mb_s = 80.0; }, "pt",
                 "Disco ocupado (R 0 / W 80 MB/s) — possível stutter de I/O."},
        SnapCase{"frametime_one_decimal", [](HardwareSnapshot& s) { s.frametime_ms = 33.25; }, "en",
                 "High frametime (33.2 ms) — stutter/hitch."},
        SnapCase{"lows_then_low_fps",
                 [](HardwareSnapshot& s) {
                     s.fps = 30.0;
                     s.fps_1pct = 15.0;
                 },
                 "en", "Low 1% lows (15 vs avg 30) — hitching. Low FPS (30) on process N/A."},
        SnapCase{"lows_ratio_0_55_is_fine",
                 [](HardwareSnapshot& s) {
                     s.fps = 100.0;
                     s.fps_1pct = 55.0;
                     s.ping_ms = 60.0;
                 },
                 "en", "Elevated ping (60 ms)."},
        SnapCase{"low_fps_pt_with_process",
                 [](HardwareSnapshot& s) {
                     s.fps = 39.5;
                     s.process_name = "game.exe";
                 },
                 "pt", "FPS baixo (40) no processo game.exe."},
        SnapCase{"high_ping_pt", [](HardwareSnapshot& s) { s.ping_ms = 100.0; }, "pt",
                 "Ping alto (100 ms) — latência de rede pode afetar online."},
        SnapCase{"high_loss", [](HardwareSnapshot& s) { s.packet_loss_pct = 5.0; }, "en",
                 "High packet loss (5.0%) — unstable network."},
        SnapCase{"loss_1_25", [](HardwareSnapshot& s) { s.packet_loss_pct = 1.25; }, "pt",
                 "Packet loss (1.2%) — possível jitter/packet drop."},
        SnapCase{"background_trimmed", [](HardwareSnapshot& s) { s.top_processes = "  Discord.exe 4%; x.exe 1% \n"; },
                 "en", "Background apps competing for CPU: Discord.exe 4%; x.exe 1%."},
        SnapCase{"nan_values_are_absent",
                 [](HardwareSnapshot& s) {
                     s.cpu_temp_c = NaN;
                     s.cpu_temp_needs_admin = true;
                     s.fps = NaN;
                     s.disk_read_mb_s = NaN;
                     s.disk_write_mb_s = 90.0;
                 },
                 "en",
                 "CPU temp unavailable — run as Administrator (Intel/AMD MSR). Disk busy (R 0 / W 90 MB/s) — possible "
                 "I/O stutter."},
        SnapCase{"negative_frametime_fps_zero",
                 [](HardwareSnapshot& s) {
                     s.frametime_ms = -40.0;
                     s.fps = 0.0;
                     s.fps_1pct = 0.0;
                 },
                 "en",
                 "Metrics look stable (CPU N/A°C / N/A%, GPU N/A°C / N/A%, RAM N/A%, FPS 0.0, 1% 0.0, FT -40.00, ping "
                 "N/A, loss N/A, proc N/A). No obvious bottleneck."},
        SnapCase{"first_alternatives_at_their_thresholds",
                 [](HardwareSnapshot& s) {
                     s.cpu_temp_c = 95.0;
                     s.gpu_temp_c = 90.0;
                     s.cpu_load_pct = 95.0;
                     s.gpu_load_pct = 95.0;
                     s.ram_usage_pct = 90.0;
                     s.vram_used_mb = 7360.0;
                     s.vram_total_mb = 8000.0;
                     s.disk_read_mb_s = 80.0;
                     s.frametime_ms = 33.0;
                     s.fps = 40.0;       // not below 40
                     s.fps_1pct = 22.0;  // 22 / 40 = 0.55, not below
                     s.ping_ms = 100.0;
                     s.packet_loss_pct = 5.0;
                 },
                 "en",
                 "CPU very hot (95°C) — thermal throttling risk. GPU very hot (90°C) — thermal/power limit possible. "
                 "CPU saturated (95%) — CPU bottleneck or background app. GPU saturated (95%) — GPU/settings limit. "
                 "RAM critical (90%) — close apps or lower textures. VRAM nearly full (92%) — lower "
                 "textures/resolution. Disk busy (R 80 / W 0 MB/s) — possible I/O stutter. High frametime (33.0 ms) "
                 "— stutter/hitch. High ping (100 ms) — network latency may hurt online play. High packet loss (5.0%) "
                 "— unstable network."},
        SnapCase{"second_alternatives_at_their_thresholds",
                 [](HardwareSnapshot& s) {
                     s.cpu_temp_c = 85.0;
                     s.gpu_temp_c = 85.0;
                     s.cpu_load_pct = 80.0;
                     s.gpu_load_pct = 85.0;
                     s.ram_usage_pct = 80.0;
                     s.vram_used_mb = 6400.0;
                     s.vram_total_mb = 8000.0;
                     s.ping_ms = 60.0;
                     s.packet_loss_pct = 1.0;
                 },
                 "pt",
                 "CPU aquecendo (85°C) — monitore cooler/pasta térmica. GPU aquecendo (85°C). CPU com carga alta "
                 "(80%). GPU com carga alta (85%). RAM alta (80%). VRAM alta (80%). Ping elevado (60 ms). Packet loss "
                 "(1.0%) — possível jitter/packet drop."},
        SnapCase{"just_below_every_threshold",
                 [](HardwareSnapshot& s) {
                     s.cpu_temp_c = 84.9;
                     s.gpu_temp_c = 84.9;
                     s.cpu_load_pct = 79.9;
                     s.gpu_load_pct = 84.9;
                     s.ram_usage_pct = 79.9;
                     s.vram_used_mb = 6392.0;
                     s.vram_total_mb = 8000.0;
                     s.disk_read_mb_s = 79.9;
                     s.frametime_ms = 32.9;
                     s.fps = 40.0;
                     s.fps_1pct = 22.0;
                     s.ping_ms = 59.9;
                     s.packet_loss_pct = 0.9;
                 },
                 "en",
                 "Metrics look stable (CPU 84.9°C / 79.9%, GPU 84.9°C / 84.9%, RAM 79.9%, FPS 40.0, 1% 22.0, FT "
                 "32.90, ping 59.90, loss 0.9, proc N/A). No obvious bottleneck."},
        SnapCase{
            "every_rule_in_order",
            [](HardwareSnapshot& s) {
                s.cpu_temp_needs_admin = true;
                s.cpu_temp_c = 99.0;  // present: no admin finding
                s.gpu_temp_c = 91.0;
                s.cpu_load_pct = 81.0;
                s.gpu_load_pct = 97.0;
                s.ram_usage_pct = 83.0;
                s.vram_used_mb = 7800.0;
                s.vram_total_mb = 8000.0;
                s.disk_read_mb_s = 70.4;
                s.disk_write_mb_s = 10.6;
                s.frametime_ms = 40.0;
                s.fps = 25.0;
                s.fps_1pct = 10.0;
                s.process_name = "";
                s.ping_ms = 75.0;
                s.packet_loss_pct = 7.0;
                s.top_processes = "firefox.exe 20%";
            },
            "en",
            "CPU very hot (99°C) — thermal throttling risk. GPU very hot (91°C) — thermal/power limit possible. "
            "CPU load high (81%). GPU saturated (97%) — GPU/settings limit. RAM high (83%). VRAM nearly full (98%) "
            "— lower textures/resolution. Disk busy (R 70 / W 11 MB/s) — possible I/O stutter. High frametime "
            "(40.0 ms) — stutter/hitch. Low 1% lows (10 vs avg 25) — hitching. Low FPS (25) on process N/A. "
            "Elevated ping (75 ms). High packet loss (7.0%) — unstable network. Background apps competing for "
            "CPU: firefox.exe 20%."}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(LocalSnapshot, EndsWithTheSnapshotTip) {
    HardwareSnapshot s;
    s.packet_loss_pct = 2.0;
    s.gpu_load_pct = 99.0;
    auto [body, tip] = split_analysis_tip(local_snapshot_analysis(s, "pt"));
    EXPECT_EQ(tip, "Use cabo Ethernet se puder, ou mude o Wi-Fi para 5 GHz e aproxime-se do roteador.");
    EXPECT_TRUE(common::ends_with(local_snapshot_analysis(s, "pt"), "\n\nDICA: " + *tip));
}

FpsDropEvent drop(void (*during)(HardwareSnapshot&), void (*before)(HardwareSnapshot&) = nullptr) {
    FpsDropEvent ev;
    ev.before = calm();
    ev.during = calm();
    ev.during.fps = 60.0;
    if (before) before(ev.before);
    if (during) during(ev.during);
    ev.baseline_fps = 120.0;
    ev.drop_pct = 50.0;
    return ev;
}

constexpr const char* DROP_HEAD_EN = "[Local analysis] Drop ~120 → 60 FPS (−50%). ";
constexpr const char* DROP_NEXT_EN = " Next: check Task Manager at the drop, overlays, and temps on OSD.";

TEST(LocalDrop, NoChangeFullTextBothLanguages) {
    const FpsDropEvent ev = drop(nullptr);
    EXPECT_EQ(local_fps_drop_analysis(ev, "en"),
              std::string(DROP_HEAD_EN) +
                  "No cause visible: none of the figures before and during the drop changed enough to explain it." +
                  DROP_NEXT_EN +
                  "\n\nTIP: If it feels stable, just monitor; analyze again when you notice drops or hitching.");
    EXPECT_EQ(local_fps_drop_analysis(ev, "pt"),
              "[Análise local] Queda de ~120 → 60 FPS (−50%). Nenhuma causa visível: nenhum número antes e durante a "
              "queda mudou o bastante para explicá-la. Ações: verifique Task Manager no momento "
              "da queda, overlays e temperatura no OSD.\n\n"
              "DICA: Se estiver estável, só monitore; analise de novo ao notar queda ou travamento.");
}

struct DropCase {
    const char* name;
    FpsDropEvent event;
    const char* causes;
};

class LocalDropRules : public ::testing::TestWithParam<DropCase> {};

TEST_P(LocalDropRules, Causes) {
    EXPECT_EQ(body_of(local_fps_drop_analysis(GetParam().event, "en")),
              std::string(DROP_HEAD_EN) + GetParam().causes + DROP_NEXT_EN);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocalDropRules,
    ::testing::Values(
        DropCase{"cpu_spike_exactly_15", drop([](HardwareSnapshot& d) { d.cpu_load_pct = 55.0; }),
                 "CPU load rose with the drop — possible CPU bottleneck or background process."},
        DropCase{"cpu_delta_14_is_no_cause", drop([](HardwareSnapshot& d) { d.cpu_load_pct = 54.0; }),
                 "No cause visible: none of the figures before and during the drop changed enough to explain it."},
        DropCase{"no_before_load_only_cpu_sat",
                 drop([](HardwareSnapshot& d) { d.cpu_load_pct = 97.0; },
                      [](HardwareSnapshot& b) { b.cpu_load_pct.reset(); }),
                 "CPU near 100% — lower CPU-bound settings or close apps."},
        DropCase{
            "gpu_hot_without_rise",
            drop([](HardwareSnapshot& d) { d.gpu_temp_c = 85.0; }, [](HardwareSnapshot& b) { b.gpu_temp_c = 84.0; }),
            "GPU heating/hot — possible thermal or power limit."},
        DropCase{
            "gpu_hot_without_before_temp_is_silent",
            drop([](HardwareSnapshot& d) { d.gpu_temp_c = 95.0; }, [](HardwareSnapshot& b) { b.gpu_temp_c.reset(); }),
            "No cause visible: none of the figures before and during the drop changed enough to explain it."},
        DropCase{"gpu_sat_needs_both", drop([](HardwareSnapshot& d) { d.gpu_load_pct = 89.0; }),
                 "No cause visible: none of the figures before and during the drop changed enough to explain it."},
        DropCase{"loss_delta_1_5_is_quiet",
                 drop([](HardwareSnapshot& d) { d.packet_loss_pct = 2.5; },
                      [](HardwareSnapshot& b) { b.packet_loss_pct = 1.0; }),
                 "No cause visible: none of the figures before and during the drop changed enough to explain it."},
        DropCase{"loss_6_once",
                 drop([](HardwareSnapshot& d) { d.packet_loss_pct = 6.0; },
                      [](HardwareSnapshot& b) { b.packet_loss_pct = 1.0; }),
                 "Packet loss rose — network instability may look like hitching."},
        DropCase{"loss_absent_before_but_high_during",
                 drop([](HardwareSnapshot& d) { d.packet_loss_pct = 5.0; },
                      [](HardwareSnapshot& b) { b.packet_loss_pct.reset(); }),
                 "Packet loss rose — network instability may look like hitching."},
        DropCase{"disk_needs_rise_of_30",
                 drop([](HardwareSnapshot& d) { d.disk_read_mb_s = 80.0; },
                      [](HardwareSnapshot& b) { b.disk_read_mb_s = 55.0; }),
                 "No cause visible: none of the figures before and during the drop changed enough to explain it."},
        DropCase{"background_as_stored", drop([](HardwareSnapshot& d) { d.top_processes = " OBS64.exe 9% "; }),
                 "Background apps using CPU:  OBS64.exe 9% ."},
        DropCase{"thermal_exactly_5", drop([](HardwareSnapshot& d) { d.cpu_temp_c = 65.0; }),
                 "CPU temperature rose — possible thermal throttling."},
        DropCase{"gpu_sat_exactly_20_and_90", drop([](HardwareSnapshot& d) { d.gpu_load_pct = 90.0; }),
                 "GPU load spiked — possible GPU/settings bottleneck."},
        DropCase{
            "stutter_exactly_8",
            drop([](HardwareSnapshot& d) { d.frametime_ms = 16.0; }, [](HardwareSnapshot& b) { b.frametime_ms = 8.0; }),
            "Frametime spiked — hitch (shader, I/O, or frame hitch)."},
        DropCase{"cpu_sat_exactly_95",
                 drop([](HardwareSnapshot& d) { d.cpu_load_pct = 95.0; },
                      [](HardwareSnapshot& b) { b.cpu_load_pct = 85.0; }),
                 "CPU near 100% — lower CPU-bound settings or close apps."},
        DropCase{"ram_sat_exactly_90",
                 drop([](HardwareSnapshot& d) { d.ram_usage_pct = 90.0; },
                      [](HardwareSnapshot& b) { b.ram_usage_pct = 85.0; }),
                 "RAM very high — close apps or lower texture quality."},
        DropCase{"disk_exactly_80_and_30_more",
                 drop([](HardwareSnapshot& d) { d.disk_read_mb_s = 79.0; },
                      [](HardwareSnapshot& b) { b.disk_read_mb_s = 49.0; }),
                 "Disk was busy during the drop — I/O stutter (shader cache, streaming, downloads)."},
        DropCase{"every_cause_in_order", drop([](HardwareSnapshot& d) {
                     d.cpu_load_pct = 96.0;
                     d.cpu_temp_c = 70.0;
                     d.gpu_temp_c = 70.0;
                     d.gpu_load_pct = 92.0;
                     d.ram_usage_pct = 91.0;
                     d.frametime_ms = 16.3;
                     d.disk_read_mb_s = 90.0;
                     d.disk_write_mb_s.reset();
                     d.top_processes = "msedge.exe 15%";
                     d.ping_ms = 60.0;
                     d.packet_loss_pct = 2.0;
                 }),
                 "CPU load rose with the drop — possible CPU bottleneck or background process. CPU temperature rose — "
                 "possible thermal throttling. GPU heating/hot — possible thermal or power limit. GPU load spiked — "
                 "possible GPU/settings bottleneck. RAM usage rose — possible paging/streaming stutter. Frametime "
                 "spiked — hitch (shader, I/O, or frame hitch). CPU near 100% — lower CPU-bound settings or close "
                 "apps. RAM very high — close apps or lower texture quality. Disk was busy during the drop — I/O "
                 "stutter (shader cache, streaming, downloads). Background apps using CPU: msedge.exe 15%. Ping rose "
                 "during the drop — possible congestion/bad route (online). Packet loss rose — network instability "
                 "may look like hitching."}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(LocalDrop, AbsentDuringFpsShowsZero) {
    FpsDropEvent ev = drop([](HardwareSnapshot& d) { d.fps.reset(); });
    ev.baseline_fps = 118.5;
    ev.drop_pct = 48.5;
    EXPECT_TRUE(common::starts_with(local_fps_drop_analysis(ev, "en"), "[Local analysis] Drop ~118 → 0 FPS (−48%). "));
}

TEST(LocalDrop, PortugueseCauseOrder) {
    const FpsDropEvent ev = drop([](HardwareSnapshot& d) {
        d.ram_usage_pct = 58.0;
        d.ping_ms = 60.0;
    });
    EXPECT_EQ(body_of(local_fps_drop_analysis(ev, "pt")),
              "[Análise local] Queda de ~120 → 60 FPS (−50%). Uso de RAM aumentou — possível stutter por "
              "paging/streaming. Ping subiu na queda — possível congestionamento/rota ruim (online). Ações: verifique "
              "Task Manager no momento da queda, overlays e temperatura no OSD.");
}

HitchEvent hitch(double spike_ms, void (*during)(HardwareSnapshot&) = nullptr,
                 void (*before)(HardwareSnapshot&) = nullptr) {
    HitchEvent ev;
    ev.before = calm();
    ev.during = calm();
    ev.during.frametime_ms = spike_ms;
    if (before) before(ev.before);
    if (during) during(ev.during);
    ev.baseline_ft_ms = 8.35;
    ev.spike_ft_ms = spike_ms;
    ev.spike_ratio = spike_ms / 8.35;
    return ev;
}

TEST(LocalHitch, FreezeAloneReplacesTheNoCauseSentence) {
    EXPECT_EQ(local_hitch_analysis(hitch(120.0), "en"),
              "[Local analysis] Hitch: FT ~8.3 → 120.0 ms (×14.4). Spike ≥100 ms — brief freeze (shader compile, I/O "
              "stall, or engine hitch). Next: check disk/overlays at the hitch and whether shaders are compiling.\n\n"
              "TIP: Lower graphics quality a bit and close background apps.");
    EXPECT_EQ(local_hitch_analysis(hitch(60.0), "pt"),
              "[Análise local] Travamento: FT ~8.3 → 60.0 ms (×7.2). Nenhuma causa visível: nenhum número antes e "
              "durante o travamento mudou o bastante para explicá-lo. Ações: verifique disco/overlays no momento "
              "do hitch e se shaders estão pré-compilando.\n\n"
              "DICA: Baixe um pouco a qualidade gráfica e feche apps em segundo plano.");
}

TEST(LocalHitch, LowerThresholdsNoStutterAndOrder) {
    const HitchEvent ev = hitch(100.0, [](HardwareSnapshot& d) {
        d.cpu_load_pct = 52.0;    // +12: a hitch cause, not a drop cause
        d.gpu_load_pct = 90.0;    // +20 and 90
        d.ram_usage_pct = 56.0;   // +6
        d.disk_read_mb_s = 60.0;  // 60 total + write 1 = 61, before 6: +55
        d.packet_loss_pct = 2.0;
    });
    EXPECT_EQ(body_of(local_hitch_analysis(ev, "en")),
              "[Local analysis] Hitch: FT ~8.3 → 100.0 ms (×12.0). CPU load rose at the spike — possible CPU hitch or "
              "background app. GPU saturated at spike — possible render/settings hitch. RAM rose — possible "
              "paging/streaming during hitch. Disk busy during hitch — shader cache, streaming, or download. Packet "
              "loss at hitch — network instability can look like stutter. Spike ≥100 ms — brief freeze (shader "
              "compile, I/O stall, or engine hitch). Next: check disk/overlays at the hitch and whether shaders are "
              "compiling.");
    FpsDropEvent as_drop;
    as_drop.before = ev.before;
    as_drop.during = ev.during;
    EXPECT_EQ(body_of(local_fps_drop_analysis(as_drop, "en")).find("CPU load rose"), std::string::npos);
}

struct HitchCase {
    const char* name;
    HitchEvent event;
    const char* causes;
};

class LocalHitchRules : public ::testing::TestWithParam<HitchCase> {};

TEST_P(LocalHitchRules, Causes) {
    const HitchEvent& ev = GetParam().event;
    const std::string head = "[Local analysis] Hitch: FT ~8.3 → " + common::fixed(ev.spike_ft_ms, 1) + " ms (×" +
                             common::fixed(ev.spike_ratio, 1) + "). ";
    EXPECT_EQ(body_of(local_hitch_analysis(ev, "en")),
              head + GetParam().causes + " Next: check disk/overlays at the hitch and whether shaders are compiling.");
}

constexpr const char* HITCH_NO_CAUSE_EN =
    "No cause visible: none of the figures before and during the hitch changed enough to explain it.";

INSTANTIATE_TEST_SUITE_P(
    Table, LocalHitchRules,
    ::testing::Values(HitchCase{"gpu_sat_exactly_15_and_90",
                                hitch(
                                    60.0, [](HardwareSnapshot& d) { d.gpu_load_pct = 90.0; },
                                    [](HardwareSnapshot& b) { b.gpu_load_pct = 75.0; }),
                                "GPU saturated at spike — possible render/settings hitch."},
                      HitchCase{"gpu_delta_14_is_quiet",
                                hitch(
                                    60.0, [](HardwareSnapshot& d) { d.gpu_load_pct = 90.0; },
                                    [](HardwareSnapshot& b) { b.gpu_load_pct = 76.0; }),
                                HITCH_NO_CAUSE_EN},
                      HitchCase{"disk_exactly_60_and_20_more",
                                hitch(
                                    60.0, [](HardwareSnapshot& d) { d.disk_read_mb_s = 59.0; },
                                    [](HardwareSnapshot& b) { b.disk_read_mb_s = 39.0; }),
                                "Disk busy during hitch — shader cache, streaming, or download."},
                      HitchCase{"cpu_delta_11_is_quiet",
                                hitch(60.0, [](HardwareSnapshot& d) { d.cpu_load_pct = 51.0; }), HITCH_NO_CAUSE_EN},
                      HitchCase{"frametime_rise_is_no_cause_but_freeze_at_100", hitch(100.0),
                                "Spike ≥100 ms — brief freeze (shader compile, I/O stall, or engine hitch)."},
                      HitchCase{"spike_99_9_no_freeze", hitch(99.9), HITCH_NO_CAUSE_EN}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(LocalHitch, PortugueseCauses) {
    const HitchEvent ev = hitch(70.0, [](HardwareSnapshot& d) {
        d.cpu_temp_c = 66.0;
        d.top_processes = "discord.exe 5%";
        d.ping_ms = 70.0;
    });
    EXPECT_EQ(body_of(local_hitch_analysis(ev, "pt")),
              "[Análise local] Travamento: FT ~8.3 → 70.0 ms (×8.4). Temperatura da CPU aumentou — possível "
              "micro-stutter por throttling. Apps em background consumindo CPU: discord.exe 5%. Ping subiu no hitch — "
              "possível lag de rede aparente. Ações: verifique disco/overlays no momento do hitch e se shaders estão "
              "pré-compilando.");
}

TEST(LocalAnalysis, HostileValuesDoNotBreakTheText) {
    HitchEvent ev;
    ev.baseline_ft_ms = NaN;
    ev.spike_ft_ms = -5.0;
    ev.spike_ratio = std::numeric_limits<double>::infinity();
    ev.during.top_processes = std::string(1 << 20, 'x') + " obs {top}";
    const std::string text = local_hitch_analysis(ev, "en");
    EXPECT_TRUE(
        common::starts_with(text, "[Local analysis] Hitch: FT ~N/A → -5.0 ms (×N/A). Background apps using CPU: "));
    EXPECT_NE(text.find(" obs {top}."), std::string::npos);
    FpsDropEvent drop_ev;
    drop_ev.baseline_fps = NaN;
    drop_ev.during.fps = NaN;
    EXPECT_TRUE(
        common::starts_with(local_fps_drop_analysis(drop_ev, "en"), "[Local analysis] Drop ~N/A → 0 FPS (−0%). "));
}

}  // namespace
}  // namespace velmora::ai
