#include "platform/elevation.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/child_process.hpp"
#include "support/test_support.hpp"

using velmora::platform::subprocess_quote_args;

namespace {
#ifdef _WIN32
const char* const EXE_SUFFIX = ".exe";
#else
const char* const EXE_SUFFIX = "";
#endif
}  // namespace

TEST(SubprocessQuoteArgs, QuotesOnlyWhatNeedsIt) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{"a", "", "say \"hi\""}, "a \"\" \"say \\\"hi\\\"\""},
        // The trailing backslash stays single, also inside quotes.
        {{"C:\\Games\\My Folder\\"}, "\"C:\\Games\\My Folder\\\""},
        {{"tab\there"}, "\"tab\there\""},
        {{"plain", "C:\\no\\space\\"}, "plain C:\\no\\space\\"},
        {{"\""}, "\"\\\"\""},
        {{"back\\\"quote"}, "\"back\\\\\"quote\""},
        {{"", ""}, "\"\" \"\""},
        {{"line\nbreak"}, "line\nbreak"},
    };
    for (const auto& c : cases) EXPECT_EQ(subprocess_quote_args(c.args), c.line) << c.line;
}

// The start-up rule, run in a child so that a rule that ends the process
// (exit 0 after a relaunch, 1 after a refusal) shows in its exit code.
TEST(Elevation, TheStartUpRuleLetsAnAllowedProcessGoOn) {
    const bool admin = velmora::platform::is_admin();
#ifdef _WIN32
    EXPECT_TRUE(velmora::platform::elevation_exists());
    // Wine runs everything as an administrator; a real unelevated Windows
    // would show the prompt, which no test may do.
    if (!admin) GTEST_SKIP() << "not elevated: the rule would open the elevation prompt";
    EXPECT_TRUE(velmora::platform::request_admin());  // already elevated: no prompt, no relaunch
#else
    // Nothing to elevate to: never admin, no prompt to relaunch through.
    EXPECT_FALSE(admin);
    EXPECT_FALSE(velmora::platform::elevation_exists());
    EXPECT_FALSE(velmora::platform::request_admin());
#endif
    const auto helper = velmora::test::test_bin_dir() / (std::string("velmora_elevation_helper") + EXE_SUFFIX);
    const auto run = velmora::platform::run_process({helper.string()});
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exit_code, 7);  // the helper's own code: ensure_admin returned
    EXPECT_EQ(run.out, "went on");
}
