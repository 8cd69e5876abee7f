#include "session/ai_job.hpp"

#include <gtest/gtest.h>

#include "session/support/session_fakes.hpp"

namespace velmora::session {
namespace {

AiJob job_of(const std::string& kind) {
    AiJob job;
    job.id = 7;
    job.prompt = "p";
    job.kind = kind;
    job.game = "eldenring.exe";
    job.figures = {16.7, 120.0, 720.0};
    return job;
}

TEST(AiJob, TheSourceTagLeadsOnceAndAnalysesLoseTheirTipLine) {
    struct Row {
        const char* kind;
        const char* answer;
        const char* text;
        std::optional<std::string> tip;
    };
    const Row rows[] = {
        {"manual", "GPU bound.\n\nTIP: lower the shadows", "[Local analysis] GPU bound.", "lower the shadows"},
        {"chat", "GPU bound.\n\nTIP: lower the shadows", "[Local analysis] GPU bound.\n\nTIP: lower the shadows",
         std::nullopt},
        {"chat", "[Local analysis] already tagged", "[Local analysis] already tagged", std::nullopt},
    };
    for (const Row& r : rows) {
        test::FakeAi client;
        client.answers = {{r.answer, "Local analysis"}};
        const AiResult result = run_ai_job(client, job_of(r.kind));
        EXPECT_EQ(result.id, 7u);
        EXPECT_EQ(result.text, r.text) << r.kind;
        EXPECT_EQ(result.tip, r.tip) << r.kind;
        EXPECT_EQ(result.level, "info");
        EXPECT_EQ(result.source, "Local analysis");
        EXPECT_EQ(result.figures.fps_after, 120.0);
    }
}

TEST(AiJob, AnErrorBecomesACriticalRecordOfSourceError) {
    test::FakeAi client;
    client.answers = {{"!throw", ""}};
    const AiResult result = run_ai_job(client, job_of("hitch"));
    EXPECT_EQ(result.id, 7u);
    EXPECT_EQ(result.text, "service exploded");
    EXPECT_EQ(result.level, "critical");
    EXPECT_EQ(result.source, "error");
    EXPECT_EQ(result.kind, "hitch");
    EXPECT_EQ(result.game, "eldenring.exe");
    EXPECT_FALSE(result.tip.has_value());
}

}  // namespace
}  // namespace velmora::session
