#include "platform/paper_size.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform = velmora::platform;
using platform::PaperSize;

TEST(PaperSize, ByTheLocaleTerritory) {
    const std::pair<const char*, PaperSize> cases[] = {
        {"pt_BR.UTF-8", PaperSize::A4},
        {"pt_BR", PaperSize::A4},
        {"en_GB.UTF-8", PaperSize::A4},
        {"de_DE@euro", PaperSize::A4},
        {"en_US.UTF-8", PaperSize::Letter},
        {"en_US", PaperSize::Letter},
        {"fr_CA.UTF-8", PaperSize::Letter},
        {"es_MX@x", PaperSize::Letter},
        {"en-US", PaperSize::Letter},
        {"pt-BR", PaperSize::A4},
        {"es_us.utf8", PaperSize::Letter},
        {"sr-Latn-RS", PaperSize::A4},
        {"C", PaperSize::A4},
        {"POSIX", PaperSize::A4},
        {"C.UTF-8", PaperSize::A4},
        {"", PaperSize::A4},
        {"en_", PaperSize::A4},
        {"en_USA", PaperSize::A4},
    };
    for (const auto& [name, paper] : cases) EXPECT_EQ(platform::paper_size_for_locale(name), paper) << name;
}

#ifdef _WIN32
// The user's locale decides; Wine's default user locale follows its environment.
TEST(PaperSize, TheUsersLocaleOnWindows) {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    ASSERT_GT(GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 0);
    std::string narrow;
    for (const wchar_t* p = name; *p; ++p) narrow += static_cast<char>(*p);
    EXPECT_EQ(platform::user_paper_size(), platform::paper_size_for_locale(narrow)) << narrow;
}
#else
namespace {
// Sets the three variables for one case and puts them back afterwards.
class LocaleEnv {
public:
    LocaleEnv() {
        for (int i = 0; i < 3; ++i) {
            const char* v = std::getenv(NAMES[i]);
            if (v) _saved[i] = v;
        }
    }
    ~LocaleEnv() {
        for (int i = 0; i < 3; ++i) put(NAMES[i], _saved[i] ? _saved[i]->c_str() : nullptr);
    }
    static void put(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    static constexpr const char* NAMES[3] = {"LC_ALL", "LC_PAPER", "LANG"};

private:
    std::optional<std::string> _saved[3];
};
}  // namespace

TEST(PaperSize, TheUsersLocaleOnLinux) {
    struct Case {
        const char* lc_all;
        const char* lc_paper;
        const char* lang;
        PaperSize paper;
    };
    const Case cases[] = {
        {nullptr, nullptr, "pt_BR.UTF-8", PaperSize::A4},
        {nullptr, nullptr, "en_US.UTF-8", PaperSize::Letter},
        {nullptr, "en_US.UTF-8", "pt_BR.UTF-8", PaperSize::Letter},  // LC_PAPER over LANG
        {nullptr, "pt_BR.UTF-8", "en_US.UTF-8", PaperSize::A4},
        {"pt_BR.UTF-8", "en_US.UTF-8", "en_US.UTF-8", PaperSize::A4},  // LC_ALL over both
        {"", "en_CA.UTF-8", nullptr, PaperSize::Letter},               // an empty LC_ALL does not count
        {nullptr, nullptr, nullptr, PaperSize::A4},
        {nullptr, nullptr, "C.UTF-8", PaperSize::A4},
    };
    for (const auto& c : cases) {
        LocaleEnv env;
        LocaleEnv::put("LC_ALL", c.lc_all);
        LocaleEnv::put("LC_PAPER", c.lc_paper);
        LocaleEnv::put("LANG", c.lang);
        EXPECT_EQ(platform::user_paper_size(), c.paper)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_paper ? c.lc_paper : "-") << " " << (c.lang ? c.lang : "-");
    }
}
#endif
