// Labelled FPS drops and hitches: each names exactly its cause, with its figures.
//
// The figures come from real captures (tests/fixtures, their READMEs name
// the sources); where a capture holds only one side of an event, the other
// side is said to be composed beside the case.
#include "ai/evidence.hpp"

#include <gtest/gtest.h>

#include "ai/analysis_test_util.hpp"
#include "ai/local_analysis.hpp"
#include "ai/prompts.hpp"
#include "common/text.hpp"
#include "platform/gpu_throttle_reasons.hpp"

namespace velmora::ai {
namespace {

using telemetry::HardwareSnapshot;
namespace gt = platform::gpu_throttle;

// A game running steadily, with every stall figure of the idle build host
// (tests/fixtures/proc/pressure-velmora-build-host-idle) and the GTX 1660 Ti
// nvidia-smi capture at rest (no throttle reason, 8.93 W of 130 W).
HardwareSnapshot steady() {
    HardwareSnapshot s = test::calm();
    s.gpu_throttle_reasons = 0u;
    s.gpu_power_w = 8.93;
    s.gpu_power_limit_w = 130.0;
    s.cpu_clock_mhz = 900.0;  // i7-4710HQ policy0 at boot (linux-pm 2024)
    s.cpu_clock_max_mhz = 3500.0;
    s.cpu_throttle_events = 0.0;
    s.psi_io.some_avg10_pct = 0.21;
    s.psi_memory.some_avg10_pct = 0.18;
    s.major_faults_per_s = 0.7;  // the build host's pgmajfault 1717 → 1727 over 14 s
    s.swap_in_mb_s = 0.0;
    s.vram_used_mb = 1421.0;  // Vega 10 (procfs fixture): 1490378752 of 8573157376 bytes
    s.vram_total_mb = 8176.0;
    return s;
}

struct Labelled {
    const char* label;
    void (*during)(HardwareSnapshot&);
    void (*before)(HardwareSnapshot&);
    const char* cause;  // the whole cause text of the analysis
};

const Labelled EVENTS[] = {
    {"gpu_power_limited",
     // Composed: the same card at its enforced limit with SW power cap active.
     [](HardwareSnapshot& d) {
         d.gpu_throttle_reasons = gt::POWER_CAP;
         d.gpu_power_w = 129.6;
     },
     nullptr, "GPU held at its power limit during the drop (throttle reason: power cap; 130 W of 130 W)."},
    {"gpu_thermal",
     // The Arc A380 (xe) capture with reason_thermal raised, as the reader test raises it.
     [](HardwareSnapshot& d) { d.gpu_throttle_reasons = gt::THERMAL; }, nullptr,
     "GPU held at its temperature limit during the drop (throttle reason: thermal; 65 °C)."},
    {"gpu_hot_spot_bit_already_set_is_no_cause",
     // The RDNA 3 table reports TEMP_HOTSPOT before and during alike (idle at 41 °C).
     [](HardwareSnapshot& d) { d.gpu_throttle_reasons = gt::THERMAL; },
     [](HardwareSnapshot& b) { b.gpu_throttle_reasons = gt::THERMAL; },
     "No cause visible: none of the figures before and during the drop changed enough to explain it."},
    {"cpu_thermal_throttling",
     // linux-pm 2024: the same policy throttled to 553861 kHz under load; 12 events over the
     // i7-1165G7 capture's counters.
     [](HardwareSnapshot& d) {
         d.cpu_clock_mhz = 553.861;
         d.cpu_throttle_events = 12.0;
     },
     nullptr, "CPU clock fell from 0.9 to 0.6 GHz with 12 thermal throttle events."},
    {"io_stall",
     // detent issue 2085: /proc/pressure/io some avg10 78.81 % on an I/O-saturated host.
     [](HardwareSnapshot& d) { d.psi_io.some_avg10_pct = 78.81; }, nullptr,
     "The game waited on disk: I/O pressure 79 % over the last 10 s."},
    {"memory_pressure_with_swapping",
     // thrash-protect issue 28 (memory some 70.24 %); rates over node_exporter's vmstat counters.
     [](HardwareSnapshot& d) {
         d.psi_memory.some_avg10_pct = 70.24;
         d.major_faults_per_s = 240.0;
         d.swap_in_mb_s = 12.0;
     },
     nullptr, "Memory pressure: 240 major page faults/s, swap-in 12 MB/s."},
    {"vram_full",
     // Composed: the Vega 10's 8 GB with 97 % in use.
     [](HardwareSnapshot& d) { d.vram_used_mb = 7931.0; }, nullptr, "VRAM 97 % full (7.7 of 8 GB)."},
    {"background_process_spike", [](HardwareSnapshot& d) { d.top_processes = "chrome.exe 9%; Discord.exe 3%"; },
     nullptr, "Background apps using CPU: chrome.exe 9%; Discord.exe 3%."},
    {"standing_packet_loss", [](HardwareSnapshot& d) { d.packet_loss_pct = 100.0; },
     [](HardwareSnapshot& b) { b.packet_loss_pct = 100.0; }, "Packet loss was already 100 % before the drop."},
    {"no_cause_visible", nullptr, nullptr,
     "No cause visible: none of the figures before and during the drop changed enough to explain it."},
};

FpsDropEvent event_of(const Labelled& c) {
    FpsDropEvent ev;
    ev.before = steady();
    ev.during = steady();
    ev.during.fps = 60.0;
    if (c.before) {  // a "before" change holds on both sides
        c.before(ev.before);
        c.before(ev.during);
    }
    if (c.during) c.during(ev.during);
    ev.baseline_fps = 120.0;
    ev.drop_pct = 50.0;
    return ev;
}

std::string causes_of(const std::string& analysis) {
    const std::string head = "[Local analysis] Drop ~120 → 60 FPS (−50%). ";
    const std::string next = " Next: check Task Manager at the drop";
    EXPECT_TRUE(common::starts_with(analysis, head)) << analysis;
    auto end = analysis.find(next);
    EXPECT_NE(end, std::string::npos) << analysis;
    return analysis.substr(head.size(), end - head.size());
}

TEST(Evidence, EachLabelledEventNamesExactlyItsCause) {
    for (const auto& c : EVENTS) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(causes_of(local_fps_drop_analysis(event_of(c), "en")), c.cause);
    }
}

TEST(Evidence, PortugueseAndTheHitch) {
    HitchEvent ev;
    ev.before = steady();
    ev.during = steady();
    ev.during.psi_io.some_avg10_pct = 78.81;
    ev.baseline_ft_ms = 8.3;
    ev.spike_ft_ms = 60.0;
    ev.spike_ratio = 7.2;
    const std::string pt = local_hitch_analysis(ev, "pt");
    EXPECT_NE(pt.find("Travamento: FT ~8.3 → 60.0 ms (×7.2). O jogo esperou pelo disco: pressão de I/O 79 % nos "
                      "últimos 10 s. Ações:"),
              std::string::npos)
        << pt;
    FpsDropEvent loss = event_of(EVENTS[8]);
    EXPECT_NE(local_fps_drop_analysis(loss, "pt").find("O packet loss já estava em 100 % antes da queda."),
              std::string::npos);
    HitchEvent standing;
    standing.before = loss.before;
    standing.during = loss.during;
    standing.spike_ft_ms = 40.0;
    EXPECT_NE(local_hitch_analysis(standing, "en").find("Packet loss was already 100 % before the hitch."),
              std::string::npos);
}

TEST(Evidence, AbsentBeforeFiguresNameNothing) {
    // Only "during" figures: no evidence of a change, so no cause is named from them.
    HardwareSnapshot before;
    HardwareSnapshot during = steady();
    during.gpu_throttle_reasons = gt::POWER_CAP;
    during.psi_io.some_avg10_pct = 78.81;
    during.major_faults_per_s = 240.0;
    during.vram_used_mb = 7931.0;
    EXPECT_TRUE(event_evidence(before, during, EvidenceEvent::DROP, "en").empty());
}

TEST(Evidence, SnapshotAnalysisAndPromptsCarryTheLines) {
    HardwareSnapshot s = steady();
    s.gpu_throttle_reasons = gt::POWER_CAP;
    s.gpu_power_w = 219.4;
    s.gpu_power_limit_w = 220.0;
    s.psi_io.some_avg10_pct = 38.0;
    const auto lines = snapshot_evidence(s, "en");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "GPU held at its power limit now (throttle reason: power cap; 219 W of 220 W).");
    EXPECT_EQ(lines[1], "The game waited on disk: I/O pressure 38 % over the last 10 s.");
    EXPECT_NE(local_snapshot_analysis(s, "en").find(lines[1]), std::string::npos);
    const std::string auto_prompt = build_auto_prompt(s, "en");
    EXPECT_TRUE(common::ends_with(auto_prompt,
                                  "- Status: SENSORS_OFFLINE\nEvidence:\n- " + lines[0] + "\n- " + lines[1] + "\n"))
        << auto_prompt;
    const std::string chat = build_chat_prompt(s, "Why?", "pt");
    EXPECT_NE(chat.find("Evidências:\n- GPU presa no limite de energia agora"), std::string::npos) << chat;
    EXPECT_TRUE(common::ends_with(chat, "\nPergunta do usuário: Why?\n")) << chat;

    FpsDropEvent ev = event_of(EVENTS[4]);
    EXPECT_TRUE(common::ends_with(build_fps_drop_prompt(ev, "en"),
                                  "Evidence:\n- The game waited on disk: I/O pressure 79 % over the last 10 s.\n"));
    // Without stall figures the prompts are the templates alone.
    EXPECT_EQ(build_auto_prompt(HardwareSnapshot{}, "en").find("Evidence:"), std::string::npos);
}

}  // namespace
}  // namespace velmora::ai
