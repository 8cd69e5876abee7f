#pragma once
// The window's services over the session's fakes (session_fakes.hpp), with
// every console line kept.
#include <string>
#include <utility>
#include <vector>

#include "session/support/session_fakes.hpp"
#include "ui/app/app_services.hpp"

namespace velmora::test {

struct WindowRig : AppRig {
    std::vector<std::pair<std::string, std::string>> console;  // every console line: text, level
    ui::AppServices app_services();
};

}  // namespace velmora::test
