#include "platform/wide_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::platform {
namespace {

struct Pair {
    const char* what;
    std::string utf8;
    std::wstring utf16;
};

// Valid text converts exactly, both ways.
TEST(WideText, ValidTextRoundTrips) {
    const Pair cases[] = {
        {"empty", "", L""},
        {"ascii", "PresentMon.exe --v1_metrics", L"PresentMon.exe --v1_metrics"},
        {"accents",
         "Configura\xC3\xA7\xC3\xB5"
         "es de v\xC3\xAD"
         "deo \xC3\xA0 m\xC3\xA3o",
         L"Configura\u00E7\u00F5es de v\u00EDdeo \u00E0 m\u00E3o"},
        {"emoji", "FPS \xF0\x9F\x8E\xAE ok", std::wstring{L'F', L'P', L'S', L' ', 0xD83C, 0xDFAE, L' ', L'o', L'k'}},
        {"embedded NUL", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_wide(c.utf8), c.utf16) << c.what;
        EXPECT_EQ(from_wide(c.utf16), c.utf8) << c.what;
    }
}

// Bad input is repaired with U+FFFD rather than dropped or cut short.
TEST(WideText, InvalidInputBecomesReplacementCharacter) {
    EXPECT_EQ(to_wide("a\xFF"
                      "b"),
              L"a\uFFFDb");
    EXPECT_EQ(to_wide("fim \xC3"), L"fim \uFFFD");                             // sequence cut at the end
    EXPECT_EQ(from_wide(std::wstring{L'x', 0xD800, L'y'}), "x\xEF\xBF\xBDy");  // lone high surrogate
    EXPECT_EQ(from_wide(std::wstring{0xDFAE}), "\xEF\xBF\xBD");                // lone low surrogate
}

}  // namespace
}  // namespace velmora::platform
