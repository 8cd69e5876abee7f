#include "app/entry_checks.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace velmora::app {
namespace {

TEST(EntryChecks, RefusesUnknownArgumentsAndAMissingDisplayInOneLine) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        bool needs_display;
        std::optional<int> code;
        const char* says;
    };
    const Case cases[] = {
        {"X11 session", {}, {{"DISPLAY", ":0"}}, true, std::nullopt, ""},
        {"Wayland session", {}, {{"WAYLAND_DISPLAY", "wayland-0"}}, true, std::nullopt, ""},
        {"platform chosen by hand", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, true, std::nullopt, ""},
        {"over SSH", {}, {{"DISPLAY", ""}}, true, EXIT_USAGE, "velmora-monitor is the console monitor"},
        {"no display needed (Windows)", {}, {}, false, std::nullopt, ""},
        {"unknown argument", {"--frobnicate"}, {{"DISPLAY", ":0"}}, true, EXIT_USAGE, "Usage: velmora"},
        {"unknown argument, no display", {"-x"}, {}, true, EXIT_USAGE, "unknown argument '-x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream err;
        const auto code = refuse_start(
            c.args,
            [&](std::string_view name) -> std::optional<std::string> {
                auto it = c.env.find(std::string(name));
                if (it == c.env.end()) return std::nullopt;
                return it->second;
            },
            c.needs_display, err);
        EXPECT_EQ(code, c.code);
        const std::string said = err.str();
        if (!c.code) {
            EXPECT_TRUE(said.empty());
            continue;
        }
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    }
}

}  // namespace
}  // namespace velmora::app
