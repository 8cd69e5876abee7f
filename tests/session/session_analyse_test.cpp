#include "session/session_analyse.hpp"

#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "session_fixture.hpp"

namespace velmora::session {
namespace {

struct Run {
    int code;
    std::string out, err;
};
Run analyse(std::vector<std::string> args, const char* lang = "en") {
    config::Settings settings;
    settings.language = config::language_from(lang);
    std::ostringstream out, err;
    auto code = run_analyse_command(args, settings, out, err);
    return {code.value_or(-1), out.str(), err.str()};
}

// vkcube was stopped (SIGSTOP) for 0.3 s about four seconds into the log:
// the frame that ends at elapsed 4.236 s took 309.5 ms.
TEST(Analyse, ReportsTheKnownFreezeAtItsTime) {
    auto run = analyse({"--analyse", test::vkcube_log().string(), "--json"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["stats"]["frames"].get<long long>(), 1563);
    std::vector<std::string> kinds;
    for (const auto& e : j["events"]) {
        kinds.push_back(e["kind"].get<std::string>());
        if (e["kind"] == "hitch") {
            EXPECT_NEAR(e["at_s"].get<double>(), 4.236, 0.01);
            EXPECT_NEAR(e["during"].get<double>(), 309.469, 0.01);
            EXPECT_NE(e["diagnosis"].get<std::string>().find("[Local analysis]"), std::string::npos);
        } else {
            EXPECT_NEAR(e["at_s"].get<double>(), 4.5, 1e-9);  // the poll that holds the freeze
        }
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"fps_drop", "hitch"}));

    auto text = analyse({"--analyse", test::vkcube_log().string()});
    ASSERT_EQ(text.code, 0);
    EXPECT_NE(text.out.find("[4.24 s] Hitch: 309.5 ms"), std::string::npos) << text.out;
    auto pt = analyse({"--analyse", test::vkcube_log().string()}, "pt");
    EXPECT_NE(pt.out.find("[4.24 s] Travada: 309.5 ms"), std::string::npos) << pt.out;
}

TEST(Analyse, UnreadableOrForeignFilesExitTwoWithOneLine) {
    test::TempDir dir;
    test::write_file(dir / "notes.txt", "hello\n");
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--analyse", (dir / "notes.txt").string()}, {"--analyse", (dir / "gone.csv").string()}, {"--analyse"}}) {
        auto run = analyse(args);
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_EQ(analyse({"--analyse", (dir / "notes.txt").string()}).err,
              "This file is not a recorded session, a MangoHud log or a PresentMon capture.\n");
    std::ostringstream out, err;
    EXPECT_FALSE(run_analyse_command({"--probe-status"}, config::Settings{}, out, err));
}

}  // namespace
}  // namespace velmora::session
