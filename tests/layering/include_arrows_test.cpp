#include "layering/include_arrows.hpp"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace velmora::layering {
namespace {
namespace fs = std::filesystem;

std::string describe(const std::vector<Violation>& found) {
    std::string text;
    for (const auto& v : found) text += v.file + ":" + std::to_string(v.line) + " " + v.include + " — " + v.reason + "\n";
    return text;
}

TEST(IncludeArrows, TheTreeKeepsItsLayers) {
    auto found = check_include_arrows(VELMORA_SOURCE_ROOT);
    EXPECT_TRUE(found.empty()) << describe(found);
}

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// The checker itself, on a small tree with one arrow of each kind broken.
TEST(IncludeArrows, ReportsEveryBrokenArrow) {
    test::TempDir dir;
    const auto root = dir.path();
    write(root / "common/format.cpp", "#include \"common/format.hpp\"\n#include <string>\n");
    write(root / "telemetry/ok.cpp", "#include \"network/network_records.hpp\"\n#include \"platform/http.hpp\"\n");
    write(root / "network/up.cpp", "#include \"telemetry/snapshot.hpp\"\n");             // upward
    write(root / "common/os.cpp", "#include <windows.h>\n  #  include <unistd.h>\n");   // OS header
    write(root / "ai/view.cpp", "#include <QWidget>\n");                                  // Qt outside ui
    write(root / "config/all_ai.cpp", "#include \"ai/providers.hpp\"\n#include \"ai/client.hpp\"\n");
    write(root / "probe/layer.cpp", "#include <dlfcn.h>\n#include \"common/text.hpp\"\n");
    write(root / "ui/page.cpp", "#include <QWidget>\n#include \"ai/client.hpp\"\n");

    auto found = check_include_arrows(root);
    std::vector<std::string> seen;
    for (const auto& v : found) seen.push_back(v.file + ":" + std::to_string(v.line) + ":" + v.include);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"ai/view.cpp:1:QWidget", "common/os.cpp:1:windows.h",
                                              "common/os.cpp:2:unistd.h", "config/all_ai.cpp:2:ai/client.hpp",
                                              "network/up.cpp:1:telemetry/snapshot.hpp",
                                              "probe/layer.cpp:2:common/text.hpp"}))
        << describe(found);
}

}  // namespace
}  // namespace velmora::layering
