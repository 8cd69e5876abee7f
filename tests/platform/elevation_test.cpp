#include "platform/elevation.hpp"

#include <gtest/gtest.h>

using velmora::platform::subprocess_quote_args;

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

TEST(Elevation, AdminCheckAnswersWithoutFailing) {
    const bool admin = velmora::platform::is_admin();
#ifdef _WIN32
    // Already elevated (Wine runs everything as an administrator): no prompt,
    // no relaunch, the start-up check lets the process go on.
    if (admin) {
        EXPECT_TRUE(velmora::platform::request_admin());
        velmora::platform::ensure_admin();
    }
#else
    EXPECT_FALSE(admin);
    EXPECT_FALSE(velmora::platform::request_admin());
    velmora::platform::ensure_admin();  // returns: the program runs unelevated here
#endif
    SUCCEED();
}
