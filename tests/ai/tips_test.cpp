#include "ai/tips.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "analysis_test_util.hpp"

namespace velmora::ai {
namespace {

using telemetry::HardwareSnapshot;

TEST(AnalysisKind, TrimmedAndLowerCased) {
    for (const char* k : {"manual", "fps_drop", "hitch", "  HITCH ", "Manual\n", "\tFps_Drop"})
        EXPECT_TRUE(is_analysis_kind(k)) << k;
    for (const char* k : {"chat", "speed_test", "ping_test", "", "   ", "manuals", "fps drop", "hitch!"})
        EXPECT_FALSE(is_analysis_kind(k)) << k;
}

TEST(TipMarker, PortugueseOnlyForExactlyPt) {
    EXPECT_EQ(tip_marker("pt"), "DICA");
    for (const char* lang : {"en", "pt-BR", "pt_BR", "PT", " pt", "", "es"}) EXPECT_EQ(tip_marker(lang), "TIP") << lang;
}

struct AppendCase {
    const char* name;
    std::string body;
    std::string tip;
    const char* lang;
    std::string expected;
};

class AppendTip : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AppendTip, Embeds) {
    const AppendCase& c = GetParam();
    EXPECT_EQ(append_tip_marker(c.body, c.tip, c.lang), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppendTip,
    ::testing::Values(
        AppendCase{"english", "Body line.\n\n\n", "  Close Discord.  ", "en", "Body line.\n\nTIP: Close Discord."},
        AppendCase{"portuguese", "Corpo.\r\n \n", "\tFeche o Discord.\n", "pt", "Corpo.\n\nDICA: Feche o Discord."},
        AppendCase{"regional_pt_is_english", "Corpo.", "Dica", "pt-BR", "Corpo.\n\nTIP: Dica"},
        AppendCase{"empty_body", "", "Use a cable.", "en", "TIP: Use a cable."},
        AppendCase{"blank_body", " \n\t", "Use um cabo.", "pt", "DICA: Use um cabo."},
        AppendCase{"blank_tip", "  Body kept.  \n\n", "  \n ", "en", "  Body kept."},
        AppendCase{"both_empty", "", "", "en", ""}),
    [](const auto& p) { return std::string(p.param.name); });

struct TipLineCase {
    const char* name;
    std::string last_line;
    std::optional<std::string> tip;  // absent: not a tip line
};

class TipGrammar : public ::testing::TestWithParam<TipLineCase> {};

TEST_P(TipGrammar, LastLine) {
    const TipLineCase& c = GetParam();
    const std::string text = "Diagnosis sentence.\n\n" + c.last_line;
    auto [body, tip] = split_analysis_tip(text);
    EXPECT_EQ(tip, c.tip);
    if (c.tip) {
        EXPECT_EQ(body, "Diagnosis sentence.");
    } else {
        EXPECT_EQ(body, std::string(text.substr(0, text.find_last_not_of(" \t\r\n") + 1)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TipGrammar,
    ::testing::Values(TipLineCase{"tip", "TIP: Close Chrome.", "Close Chrome."},
                      TipLineCase{"dica", "DICA: Feche o Chrome.", "Feche o Chrome."},
                      TipLineCase{"sugestao_ascii", "SUGESTAO: Limpe o PC.", "Limpe o PC."},
                      TipLineCase{"sugestao_accent_upper", "SUGESTÃO: Limpe o PC.", "Limpe o PC."},
                      TipLineCase{"sugestao_accent_lower", "sugestão: limpe o PC.", "limpe o PC."},
                      TipLineCase{"sugestao_mixed", "SugestÃo: x", "x"},
                      TipLineCase{"suggestion", "SUGGESTION: Lower shadows.", "Lower shadows."},
                      TipLineCase{"lower_case", "tip: lower shadows.", "lower shadows."},
                      TipLineCase{"mixed_case", "Dica: baixe sombras.", "baixe sombras."},
                      TipLineCase{"no_space_after_colon", "TIP:Lower shadows.", "Lower shadows."},
                      TipLineCase{"spaces_before_colon", "TIP  :  Lower shadows.", "Lower shadows."},
                      TipLineCase{"tabs_around_colon", "TIP\t:\tLower shadows.\t", "Lower shadows."},
                      TipLineCase{"indented_line", "   TIP: Indented.   ", "Indented."},
                      TipLineCase{"crlf_line", "TIP: Windows line.\r\n", "Windows line."},
                      TipLineCase{"tip_with_colon_inside", "TIP: Ratio: keep it low.", "Ratio: keep it low."},
                      TipLineCase{"single_char_tip", "TIP:x", "x"}, TipLineCase{"colon_only", "TIP:", std::nullopt},
                      TipLineCase{"colon_and_blanks", "TIP:  \t ", std::nullopt},
                      TipLineCase{"plural", "TIPS: Close apps.", std::nullopt},
                      TipLineCase{"plural_dicas", "DICAS: Feche apps.", std::nullopt},
                      TipLineCase{"list_dash", "- TIP: Close apps.", std::nullopt},
                      TipLineCase{"emphasis", "**TIP:** Close apps.", std::nullopt},
                      TipLineCase{"no_colon", "TIP Close apps.", std::nullopt},
                      TipLineCase{"other_word", "NOTE: Close apps.", std::nullopt},
                      TipLineCase{"word_glued", "TIPO: x", std::nullopt},
                      TipLineCase{"sugest_other_accent", "SUGESTÕO: x", std::nullopt},
                      TipLineCase{"sentence_with_tip_inside", "My TIP: close apps.", std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SplitTip, RoundTripBothLanguages) {
    for (const char* lang : {"en", "pt"}) {
        const std::string body = "[Local analysis] Line one.\n\nLine two with TIP: inside.";
        const std::string text = append_tip_marker(body + " \n\n", "Pause downloads.", lang);
        auto [b, t] = split_analysis_tip(text);
        EXPECT_EQ(b, body) << lang;
        EXPECT_EQ(t, "Pause downloads.") << lang;
        auto [b2, t2] = split_analysis_tip(text + "\n\n  \n");
        EXPECT_EQ(b2, body) << lang;
        EXPECT_EQ(t2, "Pause downloads.") << lang;
    }
}

TEST(SplitTip, MultiLineTipDoesNotComeBack) {
    const std::string text = append_tip_marker("Body.", "First line\nsecond line", "en");
    auto [b, t] = split_analysis_tip(text);
    EXPECT_FALSE(t.has_value());
    EXPECT_EQ(b, text);
}

TEST(SplitTip, TipLineFollowedByRemarkIsNotATip) {
    const std::string text = "Body.\n\nTIP: Close apps.\nHope this helps!\n";
    auto [b, t] = split_analysis_tip(text);
    EXPECT_FALSE(t.has_value());
    EXPECT_EQ(b, "Body.\n\nTIP: Close apps.\nHope this helps!");
}

TEST(SplitTip, EmptyAndTrivialTexts) {
    for (const char* text : {"", " ", "\n\n\t \r\n"}) {
        auto [b, t] = split_analysis_tip(text);
        EXPECT_EQ(b, "");
        EXPECT_FALSE(t.has_value());
    }
    auto [b, t] = split_analysis_tip("TIP:");
    EXPECT_EQ(b, "TIP:");
    EXPECT_FALSE(t.has_value());
    auto [b2, t2] = split_analysis_tip("TIP: only the tip");
    EXPECT_EQ(b2, "");
    EXPECT_EQ(t2, "only the tip");
}

TEST(SplitTip, BodyLineBreaksBecomeLf) {
    auto [b, t] = split_analysis_tip("One.\r\nTwo.\rThree.\r\n\r\nDICA: Feche apps.\r\n");
    EXPECT_EQ(b, "One.\nTwo.\nThree.");
    EXPECT_EQ(t, "Feche apps.");
}

TEST(SplitTip, MegabyteTexts) {
    // One huge line, many short lines, and a huge tip: linear scans, no exception.
    const std::string one_line(1 << 20, 'a');
    auto [b1, t1] = split_analysis_tip(one_line);
    EXPECT_EQ(b1.size(), one_line.size());
    EXPECT_FALSE(t1);

    std::string many;
    while (many.size() < (1u << 20)) many += "line\n\n";
    auto [b2, t2] = split_analysis_tip(many + "TIP: ok");
    EXPECT_EQ(t2, "ok");
    EXPECT_EQ(b2.size(), many.size() - 2);

    const std::string big_tip(1 << 20, 'x');
    auto [b3, t3] = split_analysis_tip("Body.\n\nTIP: " + big_tip);
    EXPECT_EQ(b3, "Body.");
    EXPECT_EQ(t3, big_tip);

    std::string blanks(1 << 20, ' ');
    auto [b4, t4] = split_analysis_tip("TIP:" + blanks);
    EXPECT_EQ(b4, "TIP:");
    EXPECT_FALSE(t4);
}

constexpr const char* STABLE_EN = "If it feels stable, just monitor; analyze again when you notice drops or hitching.";
constexpr const char* ETHERNET_EN = "Use Ethernet if you can, or switch Wi-Fi to 5 GHz and move closer to the router.";

struct HeuristicCase {
    const char* name;
    void (*setup)(HardwareSnapshot&);
    const char* en;
    const char* pt;
};

class HeuristicTip : public ::testing::TestWithParam<HeuristicCase> {};

TEST_P(HeuristicTip, FirstRuleThatHoldsWins) {
    HardwareSnapshot s;
    GetParam().setup(s);
    EXPECT_EQ(heuristic_tip_from_snapshot(s, "en"), GetParam().en);
    EXPECT_EQ(heuristic_tip_from_snapshot(s, "pt"), GetParam().pt);
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Table, HeuristicTip,
    ::testing::Values(
        HeuristicCase{"nothing", [](HardwareSnapshot&) {}, STABLE_EN,
                      "Se estiver estável, só monitore; analise de novo ao notar queda ou travamento."},
        HeuristicCase{"loss_beats_everything",
                      [](HardwareSnapshot& s) {
                          s.packet_loss_pct = 1.0;
                          s.ping_ms = 200.0;
                          s.cpu_temp_c = 99.0;
                          s.gpu_load_pct = 99.0;
                      },
                      ETHERNET_EN, "Use cabo Ethernet se puder, ou mude o Wi-Fi para 5 GHz e aproxime-se do roteador."},
        HeuristicCase{"ping",
                      [](HardwareSnapshot& s) {
                          s.packet_loss_pct = 0.9;
                          s.ping_ms = 80.0;
                          s.cpu_temp_c = 90.0;
                      },
                      "Move closer to the router or use a cable; pause background downloads.",
                      "Aproxime-se do roteador ou use cabo; feche downloads em segundo plano."},
        HeuristicCase{"cpu_hot_85",
                      [](HardwareSnapshot& s) {
                          s.cpu_temp_c = 85.0;
                          s.gpu_temp_c = 84.9;
                          s.cpu_load_pct = 99.0;
                      },
                      "Dust out the PC, improve airflow, and avoid playing in a closed desk.",
                      "Limpe a poeira do PC, melhore o fluxo de ar e evite jogar em mesa fechada."},
        HeuristicCase{"cpu_load_90_before_vram",
                      [](HardwareSnapshot& s) {
                          s.cpu_temp_c = 84.9;
                          s.cpu_load_pct = 90.0;
                          s.ram_usage_pct = 84.9;
                          s.vram_used_mb = 7900.0;
                          s.vram_total_mb = 8000.0;
                      },
                      "Close background apps in Task Manager to free CPU/RAM.",
                      "Feche apps em segundo plano no Gerenciador de Tarefas para liberar CPU/RAM."},
        HeuristicCase{"gpu_hot",
                      [](HardwareSnapshot& s) {
                          s.gpu_temp_c = 85.0;
                          s.top_processes = "chrome.exe 20%";
                      },
                      "Dust out the PC, improve airflow, and avoid playing in a closed desk.",
                      "Limpe a poeira do PC, melhore o fluxo de ar e evite jogar em mesa fechada."},
        HeuristicCase{"jobs_runner_matches_obs",
                      [](HardwareSnapshot& s) {
                          s.top_processes = "JobsRunner.exe 30%";
                          s.cpu_load_pct = 99.0;
                      },
                      "Close browser, Discord, or OBS in the background before playing.",
                      "Feche navegador, Discord ou OBS em segundo plano antes de jogar."},
        HeuristicCase{"ram",
                      [](HardwareSnapshot& s) {
                          s.ram_usage_pct = 85.0;
                          s.vram_used_mb = 7900.0;
                          s.vram_total_mb = 8000.0;
                      },
                      "Close background apps in Task Manager to free CPU/RAM.",
                      "Feche apps em segundo plano no Gerenciador de Tarefas para liberar CPU/RAM."},
        HeuristicCase{"vram_85",
                      [](HardwareSnapshot& s) {
                          s.cpu_load_pct = 89.9;
                          s.vram_used_mb = 6800.0;
                          s.vram_total_mb = 8000.0;
                          s.disk_read_mb_s = 100.0;
                      },
                      "Lower textures or resolution in-game to ease VRAM pressure.",
                      "Baixe texturas ou resolução no jogo para aliviar a VRAM."},
        HeuristicCase{"vram_without_total_then_disk_with_absent_write",
                      [](HardwareSnapshot& s) {
                          s.vram_used_mb = 6800.0;
                          s.vram_total_mb = 0.0;
                          s.disk_read_mb_s = 60.0;
                      },
                      "Pause downloads/updates while playing to avoid disk hitches.",
                      "Pause downloads/atualizações enquanto joga para evitar travamentos de disco."},
        HeuristicCase{"low_fps",
                      [](HardwareSnapshot& s) {
                          s.fps = 44.9;
                          s.gpu_load_pct = 99.0;
                      },
                      "Lower graphics quality a bit and close background apps.",
                      "Baixe um pouco a qualidade gráfica e feche apps em segundo plano."},
        HeuristicCase{"high_frametime", [](HardwareSnapshot& s) { s.frametime_ms = 33.0; },
                      "Lower graphics quality a bit and close background apps.",
                      "Baixe um pouco a qualidade gráfica e feche apps em segundo plano."},
        HeuristicCase{"fps_zero_is_not_low_fps",
                      [](HardwareSnapshot& s) {
                          s.fps = 0.0;
                          s.gpu_load_pct = 95.0;
                      },
                      "Lower shadows/anti-aliasing or resolution to ease the GPU.",
                      "Reduza sombras/anti-aliasing ou a resolução para aliviar a GPU."},
        HeuristicCase{"nan_values_are_absent",
                      [](HardwareSnapshot& s) {
                          s.packet_loss_pct = NaN;
                          s.cpu_temp_c = NaN;
                          s.disk_read_mb_s = NaN;
                          s.disk_write_mb_s = 59.0;
                          s.frametime_ms = -50.0;
                      },
                      STABLE_EN, "Se estiver estável, só monitore; analise de novo ao notar queda ou travamento."}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(HeuristicTip, AbsentSnapshotAndEvent) {
    EXPECT_EQ(heuristic_tip_from_snapshot(nullptr, "en"),
              "Play a bit and click Analyze again if you notice drops or hitching.");
    EXPECT_EQ(heuristic_tip_from_snapshot(nullptr, "pt"),
              "Jogue um pouco e clique em Analisar de novo se notar queda ou travamento.");
    EXPECT_EQ(heuristic_tip_from_event(nullptr, "pt"),
              "Jogue um pouco e clique em Analisar de novo se notar queda ou travamento.");
}

TEST(HeuristicTip, EventUsesTheDuringSnapshot) {
    HitchEvent ev;
    ev.before.packet_loss_pct = 9.0;
    ev.during.ping_ms = 120.0;
    EXPECT_EQ(heuristic_tip_from_event(ev, "en"),
              "Move closer to the router or use a cable; pause background downloads.");
    const AnalysisEvent wrapped = ev;
    EXPECT_EQ(heuristic_tip_from_event(&wrapped, "en"),
              "Move closer to the router or use a cable; pause background downloads.");
    FpsDropEvent drop;
    drop.during.ping_ms = 120.0;
    EXPECT_EQ(heuristic_tip_from_event(drop, "pt-BR"),
              "Move closer to the router or use a cable; pause background downloads.");
}

TEST(PrepareTip, NonAnalysisKindKeepsTextAndNoTip) {
    auto [b, t] = prepare_analysis_tip("Answer.\n\nTIP: Close apps.\n\n", "en", {.kind = "chat"});
    EXPECT_EQ(b, "Answer.\n\nTIP: Close apps.");
    EXPECT_FALSE(t);
}

TEST(PrepareTip, FoundTipWins) {
    HardwareSnapshot s;
    s.packet_loss_pct = 9.0;
    auto [b, t] =
        prepare_analysis_tip("[Gemini] Answer.\n\ndica: Feche apps.", "pt", {.kind = " MANUAL ", .snapshot = &s});
    EXPECT_EQ(b, "[Gemini] Answer.");
    EXPECT_EQ(t, "Feche apps.");
}

TEST(PrepareTip, MissingTipComesFromTheEventFirst) {
    HitchEvent ev;
    ev.during.packet_loss_pct = 2.0;
    ev.during.gpu_load_pct = 99.0;
    const AnalysisEvent wrapped = ev;
    HardwareSnapshot snap;
    snap.ping_ms = 150.0;
    auto [b, t] =
        prepare_analysis_tip("Answer without tip.  \n", "en", {.kind = "hitch", .snapshot = &snap, .event = &wrapped});
    EXPECT_EQ(b, "Answer without tip.");
    EXPECT_EQ(t, ETHERNET_EN);
    auto [b2, t2] = prepare_analysis_tip("Answer.", "en", {.kind = "fps_drop", .snapshot = &snap});
    EXPECT_EQ(t2, "Move closer to the router or use a cable; pause background downloads.");
    auto [b3, t3] = prepare_analysis_tip("Resposta.", "pt", {});
    EXPECT_EQ(b3, "Resposta.");
    EXPECT_EQ(t3, "Jogue um pouco e clique em Analisar de novo se notar queda ou travamento.");
}

}  // namespace
}  // namespace velmora::ai
