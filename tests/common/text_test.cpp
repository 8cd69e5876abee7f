#include "common/text.hpp"

#include <gtest/gtest.h>

using namespace velmora::common;

TEST(Text, TrimLowerAndSplit) {
    EXPECT_EQ(trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(lower("TslGame.EXE Ção"), "tslgame.exe Ção");
    EXPECT_EQ(split("a;;b", ";"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(split_lines("one\r\ntwo\nthree"), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(replace_all("a-b-c", "-", "+"), "a+b+c");
}

TEST(Text, RepairUtf8ReplacesOnlyInvalidBytes) {
    EXPECT_EQ(repair_utf8("Ol\xC3\xA1"), "Ol\xC3\xA1");
    EXPECT_EQ(repair_utf8("Ol\xE1!"), "Ol\xEF\xBF\xBD!");                            // Latin-1 á
    EXPECT_EQ(repair_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // overlong
    EXPECT_EQ(repair_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    EXPECT_EQ(repair_utf8("\xF0\x9F\x8E\xAE"), "\xF0\x9F\x8E\xAE");                  // emoji kept
    EXPECT_EQ(repair_utf8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // cut short
    EXPECT_FALSE(is_valid_utf8("\xFF"));
    EXPECT_EQ(latin1_to_utf8("Ol\xE1"), "Ol\xC3\xA1");
}

// Text from other programs (ring names, process names) on a console or in a
// log: terminal escapes, bells, line breaks and bidi overrides never pass.
TEST(Text, PrintableTextDropsControlsAndOverrides) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"game.exe", "game.exe"},
        {"\x1b[2J\x1b]0;title\x07name", "[2J]0;titlename"},
        {"two\nlines\r\ttab\x7f", "twolinestab"},
        {"c1 \xc2\x9b"
         "31m",
         "c1 31m"},  // U+009B, the one-byte CSI
        {"abc\xe2\x80\xae"
         "exe.txt",
         "abcexe.txt"},                                                // U+202E right-to-left override
        {"Jogo \xc3\xa9 \xe2\x84\xa2", "Jogo \xc3\xa9 \xe2\x84\xa2"},  // é and ™ stay
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},
    };
    for (const auto& c : cases) EXPECT_EQ(velmora::common::printable_text(c.in), c.out) << c.in;
}

TEST(Text, SubstituteReplacesOnlyKnownNamesOnce) {
    std::map<std::string, std::string> v{{"fps", "60"}, {"q", "{fps}"}};
    EXPECT_EQ(substitute("FPS {fps} {unknown} {q} {", v), "FPS 60 {unknown} {fps} {");
    EXPECT_EQ(substitute("{}{fps}", v), "{}60");
}

TEST(Text, HtmlEscapeCoversEveryMarkupCharacter) {
    EXPECT_EQ(html_escape("<a href=\"x\">&'</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;&#x27;&lt;/a&gt;");
}
