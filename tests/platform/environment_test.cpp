#include "platform/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform = velmora::platform;

namespace {

// Sets or (with nullptr) removes a variable through the system's own
// interface; on Windows the wide one, so that the value is exact UTF-16.
void set_env(const wchar_t* wname, const char* name, const wchar_t* wvalue, const char* value) {
#ifdef _WIN32
    (void)name;
    (void)value;
    SetEnvironmentVariableW(wname, wvalue);
#else
    (void)wname;
    (void)wvalue;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

TEST(Environment, ValuesReadAsUtf8EmptyAndUnsetAreAbsent) {
    set_env(L"VELMORA_ENV_TEST", "VELMORA_ENV_TEST", L"caf\u00e9 \u65e5\u672c", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(platform::get_env("VELMORA_ENV_TEST"), "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC");
    set_env(L"VELMORA_ENV_TEST", "VELMORA_ENV_TEST", L"", "");
    EXPECT_EQ(platform::get_env("VELMORA_ENV_TEST"), std::nullopt);
    set_env(L"VELMORA_ENV_TEST", "VELMORA_ENV_TEST", nullptr, nullptr);
    EXPECT_EQ(platform::get_env("VELMORA_ENV_TEST"), std::nullopt);
}

}  // namespace
