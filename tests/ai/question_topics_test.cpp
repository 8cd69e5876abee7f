// Offline answers that address the question asked.
#include "ai/question_topics.hpp"

#include <gtest/gtest.h>

#include "ai/analysis_test_util.hpp"
#include "ai/local_analysis.hpp"
#include "common/text.hpp"

namespace velmora::ai {
namespace {

using telemetry::HardwareSnapshot;
using T = QuestionTopic;

TEST(QuestionTopics, KeywordsOfBothLanguages) {
    struct Case {
        const char* question;
        std::vector<T> topics;
        bool cpu, gpu;
    };
    const Case cases[] = {
        {"Is my CPU too hot?", {T::HEAT}, true, false},
        {"Why does my game stutter when I open the map?", {T::FPS}, false, false},
        {"My ping spikes and I lag online", {T::NETWORK}, false, false},
        {"How much VRAM is the game using?", {T::MEMORY}, false, false},
        {"Is the GPU the bottleneck?", {T::LOAD}, false, true},
        {"what about my gpu", {T::LOAD}, false, true},  // a part and no topic: its load
        {"FPS drops when the fans get loud", {T::HEAT, T::FPS}, false, false},
        {"Minha CPU está muito quente?", {T::HEAT}, true, false},
        {"Por que meu jogo trava quando abro o mapa?", {T::FPS}, false, false},
        {"A latência da rede está alta?", {T::NETWORK}, false, false},
        {"Quanta memória RAM estou usando?", {T::MEMORY}, false, false},
        {"A placa de vídeo está no gargalo?", {T::LOAD}, false, true},
        {"Quanto tempo dura a partida?", {}, false, false},  // "tempo" is time, not temperature
        {"Which flag should I set?", {}, false, false},      // "flag" holds "lag" inside a word
        {"", {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        auto f = question_focus(c.question);
        EXPECT_EQ(f.topics, c.topics);
        EXPECT_EQ(f.cpu, c.cpu);
        EXPECT_EQ(f.gpu, c.gpu);
    }
}

TEST(QuestionTopics, AnswerBeginsWithTheTopicFromCurrentFigures) {
    HardwareSnapshot s = test::calm();  // CPU 60 °C / 40 %, GPU 65 °C / 70 %, 120 FPS, ping 20 ms
    s.vram_used_mb = 3686.0;
    s.vram_total_mb = 8192.0;
    HardwareSnapshot no_cpu_sensor = s;
    no_cpu_sensor.cpu_temp_c.reset();
    struct Case {
        const char* question;
        const HardwareSnapshot* snapshot;
        const char* lang;
        const char* first;
    };
    const Case cases[] = {
        {"Is my CPU too hot?", &no_cpu_sensor, "en",
         "[Local analysis] The CPU temperature is not available on this machine: no sensor reports it. "},
        {"Minha CPU está muito quente?", &no_cpu_sensor, "pt",
         "[Análise local] A temperatura da CPU não está disponível nesta máquina: nenhum sensor a informa. "},
        {"Is my CPU too hot?", &s, "en", "[Local analysis] The CPU is at 60 °C (normal). "},
        {"Why does my game stutter when I open the map?", &s, "en",
         "[Local analysis] FPS now 120 (frame time 8.3 ms). "},
        {"Meu ping está alto?", &s, "pt", "[Análise local] Ping 20 ms, packet loss 0.0 % para 1.1.1.1. "},
        {"How much VRAM is the game using?", &s, "en", "[Local analysis] RAM 50 % in use; VRAM 45 % (3.6 of 8 GB). "},
        {"Is the GPU the bottleneck?", &s, "en", "[Local analysis] The GPU load is 70 %. "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        const std::string answer = local_question_analysis(*c.snapshot, c.question, c.lang);
        EXPECT_TRUE(common::starts_with(answer, c.first)) << answer;
        // Then the snapshot analysis, whole.
        const std::string analysis = local_snapshot_analysis(*c.snapshot, c.lang);
        const std::size_t prefix = std::string(c.lang) == "pt" ? std::string("[Análise local] ").size()
                                                               : std::string("[Local analysis] ").size();
        EXPECT_TRUE(common::ends_with(answer, analysis.substr(prefix))) << answer;
    }
    // A question of no known topic: the snapshot analysis alone.
    EXPECT_EQ(local_question_analysis(s, "hello", "en"), local_snapshot_analysis(s, "en"));
}

}  // namespace
}  // namespace velmora::ai
