#include "ai/prompts.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "support/test_support.hpp"
#include "ai/prompts_detail.hpp"

namespace velmora::ai {
namespace {

using telemetry::ConnectionStatus;
using telemetry::HardwareSnapshot;

// The snapshot behind the auto and chat goldens.
HardwareSnapshot current_snapshot() {
    HardwareSnapshot s;
    s.timestamp = 1'750'000'000.0;
    s.cpu_temp_c = 68.0;
    s.cpu_load_pct = 57.25;
    s.cpu_clock_mhz = 4650.0;
    s.cpu_power_w = 88.35;
    s.gpu_temp_c = 74.0;
    s.gpu_load_pct = 97.5;
    s.gpu_core_clock_mhz = 2610.0;
    s.gpu_power_w = 285.75;
    s.ram_usage_pct = 62.4;
    s.ram_used_mb = 20275.2;
    s.ram_total_mb = 32512.0;
    s.vram_used_mb = 9830.4;
    s.vram_total_mb = 12288.0;
    s.disk_read_mb_s = 1.25;
    s.disk_write_mb_s = 0.0;
    s.fps = 143.8;
    s.frametime_ms = 16.666;
    s.fps_1pct = 98.2;
    s.fps_01pct = 71.0;
    s.ping_ms = 12.0;
    s.packet_loss_pct = 0.0;
    s.top_processes = "chrome.exe 12%; Discord.exe 3%";
    s.process_name = "eldenring.exe";
    s.status = ConnectionStatus::CONNECTED;
    return s;
}

FpsDropEvent drop_event() {
    FpsDropEvent ev;
    ev.before = current_snapshot();
    ev.before.fps = 118.46;
    ev.during = current_snapshot();
    ev.during.fps = 61.0;
    ev.during.frametime_ms = 16.393;
    ev.during.cpu_load_pct = 97.0;
    ev.during.cpu_temp_c = 81.5;
    ev.during.disk_read_mb_s = 142.65;
    ev.during.ping_ms = 48.125;
    ev.during.packet_loss_pct = 2.5;
    ev.baseline_fps = 118.46;
    ev.drop_pct = 48.5;
    ev.detected_at = 1'750'000'004.0;
    return ev;
}

HitchEvent hitch_event() {
    HitchEvent ev;
    ev.before.fps = 59.9;
    ev.before.frametime_ms = 16.7;
    ev.before.gpu_load_pct = 64.0;
    ev.before.status = ConnectionStatus::PARTIAL;
    ev.during = ev.before;
    ev.during.fps = 57.0;
    ev.during.frametime_ms = 83.333;
    ev.during.process_name = "";
    ev.during.top_processes = "obs64.exe 9%";
    ev.baseline_ft_ms = 16.7;
    ev.spike_ft_ms = 83.333;
    ev.spike_ratio = 83.333 / 16.7;
    ev.detected_at = 1'750'000'010.0;
    return ev;
}

std::string golden(const std::string& name) {
    return velmora::test::read_text(velmora::test::fixtures_dir() / "prompts" / name);
}

struct GoldenCase {
    const char* file;
    std::string (*build)(const char* lang);
    const char* lang;
};

class PromptGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(PromptGolden, MatchesFile) {
    const GoldenCase& c = GetParam();
    const std::string expected = golden(c.file);
    ASSERT_FALSE(expected.empty()) << c.file;
    EXPECT_EQ(c.build(c.lang), expected);
}

std::string auto_prompt(const char* lang) { return build_auto_prompt(current_snapshot(), lang); }
std::string chat_prompt(const char* lang) {
    return build_chat_prompt(current_snapshot(), " \n Why does {fps} stutter? {unknown} {\n\t", lang);
}
std::string fps_drop_prompt(const char* lang) { return build_fps_drop_prompt(drop_event(), lang); }
std::string hitch_prompt(const char* lang) { return build_hitch_prompt(hitch_event(), lang, 5.5); }

INSTANTIATE_TEST_SUITE_P(
    Table, PromptGolden,
    ::testing::Values(GoldenCase{"auto_en.txt", auto_prompt, "en"}, GoldenCase{"auto_pt.txt", auto_prompt, "pt"},
                      GoldenCase{"auto_en.txt", auto_prompt, "pt-BR"}, GoldenCase{"chat_en.txt", chat_prompt, "en"},
                      GoldenCase{"chat_pt.txt", chat_prompt, "pt"},
                      GoldenCase{"fps_drop_en.txt", fps_drop_prompt, "en"},
                      GoldenCase{"fps_drop_pt.txt", fps_drop_prompt, "pt"},
                      GoldenCase{"hitch_en.txt", hitch_prompt, "en"}, GoldenCase{"hitch_pt.txt", hitch_prompt, "pt"},
                      GoldenCase{"hitch_en.txt", hitch_prompt, "es"}),
    [](const auto& p) {
        std::string n = p.param.file;
        n = n.substr(0, n.find('.')) + "_" + p.param.lang;
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n;
    });

struct FmtCase {
    std::optional<double> value;
    const char* suffix;
    const char* expected;
};

TEST(PromptFormat, FixedDecimalsHalfEvenOnTheBinaryValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const FmtCase cases[] = {
        {16.666, "ms", "16.67"}, {12.0, "ms", "12.00"},     {57.25, "%", "57.2"},        {12.25, "", "12.2"},
        {12.35, "", "12.3"},     {0.125, "ms", "0.12"},     {48.5, "", "48.5"},          {-3.05, "", "-3.0"},
        {0.0, "", "0.0"},        {std::nullopt, "", "N/A"}, {std::nullopt, "ms", "N/A"}, {nan, "", "N/A"},
        {inf, "ms", "N/A"},      {-inf, "%", "N/A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::_fmt(c.value, c.suffix), c.expected) << (c.value ? *c.value : -1.0) << " " << c.suffix;
}

TEST(PromptFields, DefaultSnapshotIsAllNotAvailable) {
    const HardwareSnapshot empty;
    for (const char* prefix : {"", "b_", "d_"}) {
        const auto fields = detail::_snap_fields(empty, prefix);
        EXPECT_EQ(fields.size(), 27u);
        for (const auto& [key, value] : fields) {
            EXPECT_TRUE(common::starts_with(key, prefix)) << key;
            if (key == std::string(prefix) + "status")
                EXPECT_EQ(value, "SENSORS_OFFLINE");
            else
                EXPECT_EQ(value, "N/A") << key;
        }
    }
    const std::string prompt = build_auto_prompt(empty, "en");
    EXPECT_NE(prompt.find("- CPU: N/A°C, load N/A%, clock N/A MHz, power N/A W\n"), std::string::npos);
    EXPECT_NE(prompt.find("- Top background CPU: N/A\n- Game/process: N/A\n- Status: SENSORS_OFFLINE\n"),
              std::string::npos);
    EXPECT_EQ(prompt.find('{'), std::string::npos);
}

TEST(PromptFields, StatusNames) {
    const std::pair<ConnectionStatus, const char*> names[] = {{ConnectionStatus::CONNECTED, "CONNECTED"},
                                                              {ConnectionStatus::NEED_ADMIN, "NEED_ADMIN"},
                                                              {ConnectionStatus::SENSORS_OFFLINE, "SENSORS_OFFLINE"},
                                                              {ConnectionStatus::FPS_OFFLINE, "FPS_OFFLINE"},
                                                              {ConnectionStatus::NO_GAME, "NO_GAME"},
                                                              {ConnectionStatus::PARTIAL, "PARTIAL"}};
    for (auto [status, name] : names) {
        HardwareSnapshot s;
        s.status = status;
        EXPECT_EQ(detail::_snap_fields(s, "d_").at("d_status"), name);
    }
}

TEST(PromptFields, BracesInSnapshotTextsStayLiteral) {
    HardwareSnapshot s;
    s.process_name = "{fps}.exe";
    s.top_processes = "{question} 5%";
    const std::string prompt = build_chat_prompt(s, "hi", "en");
    EXPECT_NE(prompt.find("- Background: {question} 5%\n- Process: {fps}.exe\n"), std::string::npos);
    EXPECT_NE(prompt.find("User question: hi\n"), std::string::npos);
}

TEST(PromptDrop, DropLineRoundsTiesToEven) {
    FpsDropEvent ev = drop_event();
    EXPECT_NE(build_fps_drop_prompt(ev, "en").find("\nDrop: baseline ~118.5 FPS → 61.0 FPS (−48%).\n"),
              std::string::npos);
    ev.during.fps.reset();
    EXPECT_NE(build_fps_drop_prompt(ev, "pt").find("\nQueda: baseline ~118.5 FPS → N/A FPS (−48%).\n"),
              std::string::npos);
}

// The "{name}" placeholders of one line, in order.
std::vector<std::string> placeholders(const std::string& line) {
    std::vector<std::string> out;
    for (std::size_t open = line.find('{'); open != std::string::npos; open = line.find('{', open + 1)) {
        const std::size_t close = line.find('}', open);
        if (close == std::string::npos) break;
        out.push_back(line.substr(open, close - open + 1));
    }
    return out;
}

TEST(PromptStructure, PortugueseMirrorsEnglishLineForLine) {
    for (auto kind : {PromptKind::AUTO, PromptKind::CHAT, PromptKind::FPS_DROP, PromptKind::HITCH}) {
        const auto en = common::split(prompt_template(kind, "en"), "\n");
        const auto pt = common::split(prompt_template(kind, "pt"), "\n");
        ASSERT_EQ(en.size(), pt.size());
        EXPECT_EQ(en.back(), "");  // every line, the last included, ends with a line break
        std::vector<std::string> en_ph, pt_ph;
        for (std::size_t i = 0; i < en.size(); ++i) {
            EXPECT_EQ(en[i].empty(), pt[i].empty()) << "line " << i + 1;
            for (auto& p : placeholders(en[i])) en_ph.push_back(p);
            for (auto& p : placeholders(pt[i])) pt_ph.push_back(p);
        }
        EXPECT_EQ(en_ph, pt_ph);
        const bool has_tip = kind != PromptKind::CHAT;
        EXPECT_EQ(common::contains(prompt_template(kind, "en"), "\nTIP: <what the user can try to improve>\n"),
                  has_tip);
        EXPECT_EQ(
            common::contains(prompt_template(kind, "pt"), "\nDICA: <o que o usuário pode tentar para melhorar>\n"),
            has_tip);
    }
}

TEST(PromptChat, HugeQuestionPassesThrough) {
    std::string question(1 << 20, 'q');
    question[100] = '{';
    question[5000] = '}';
    const std::string prompt = build_chat_prompt(HardwareSnapshot{}, "\n" + question + "\n", "en");
    EXPECT_TRUE(common::ends_with(prompt, "User question: " + question + "\n"));
}

}  // namespace
}  // namespace velmora::ai
