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
    for (const auto& v : found)
        text += v.file + ":" + std::to_string(v.line) + " " + v.include + " — " + v.reason + "\n";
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

// The checker itself, on a small tree with each kind of broken arrow, beside
// arrows that are allowed.
TEST(IncludeArrows, ReportsEveryKindOfBrokenArrow) {
    test::TempDir dir;
    const auto root = dir.path();
    // Allowed: own layer, lower layers, system headers, the platform's own tests and headers.
    write(root / "common/format.cpp",
          "#include \"common/format.hpp\"\n#include <string>\n#include <nlohmann/json.hpp>\n");
    write(root / "telemetry/ok.cpp", "#include \"network/network_records.hpp\"\n#include <platform/http.hpp>\n");
    write(root / "platform/os.cpp", "#ifdef _WIN32\n#include <windows.h>\n#include <winreg.h>\n#endif\n");
    write(root / "ui/page.cpp", "#include <QWidget>\n#include <qstring.h>\n#include \"ai/client.hpp\"\n");
    // Broken, one line each.
    write(root / "probe/layer.cpp", "#include <dlfcn.h>\n#include \"common/text.hpp\"\n");  // the probe stands alone
    write(root / "network/up.cpp", "#include \"telemetry/snapshot.hpp\"\n#include <telemetry/snapshot.hpp>\n");
    write(root / "common/os.cpp", "#include <windows.h>\n  #  include <unistd.h>\n#include <Windows.h>\n");
    write(root / "telemetry/win.cpp", "#include <winreg.h>\n#include <io.h>\n#include \"shlobj.h\"\n");
    write(root / "ai/view.cpp", "#include <QWidget>\n#include <qstring.h>\n#include <QtCore/QString>\n");
    write(root / "ai/os.cpp", "#ifdef _WIN32\n#endif\n#if defined(__linux__) && X\n#endif\n#  elif _MSC_VER\n");
    write(root / "config/all_ai.cpp", "#include \"ai/providers.hpp\"\n#include \"ai/client.hpp\"\n");
    // The link graph: a module links only what it may include.
    write(root / "ai/CMakeLists.txt",
          "velmora_library(catalogue providers.cpp)\nvelmora_library(ai client.cpp)\n"
          "target_link_libraries(velmora_ai PUBLIC velmora_catalogue velmora_json)\n");
    write(root / "network/CMakeLists.txt",
          "velmora_library(network up.cpp)\n"
          "target_link_libraries(velmora_network PUBLIC\n  velmora_telemetry)\n");
    write(root / "telemetry/CMakeLists.txt",
          "velmora_library(telemetry ok.cpp)\n"
          "target_link_libraries(velmora_telemetry PUBLIC velmora_network)\n");
    write(root / "config/CMakeLists.txt",
          "velmora_library(config all_ai.cpp)\n"
          "target_link_libraries(velmora_config PUBLIC velmora_catalogue velmora_ai)\n");

    auto found = check_include_arrows(root);
    std::vector<std::string> seen;
    for (const auto& v : found) seen.push_back(v.file + ":" + std::to_string(v.line) + ":" + v.include);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "ai/os.cpp:1:#ifdef _WIN32",
                        "ai/os.cpp:3:#if defined(__linux__) && X",
                        "ai/os.cpp:5:#  elif _MSC_VER",
                        "ai/view.cpp:1:QWidget",
                        "ai/view.cpp:2:qstring.h",
                        "ai/view.cpp:3:QtCore/QString",
                        "common/os.cpp:1:windows.h",
                        "common/os.cpp:2:unistd.h",
                        "common/os.cpp:3:Windows.h",
                        "config/CMakeLists.txt:2:velmora_ai",
                        "config/all_ai.cpp:2:ai/client.hpp",
                        "network/CMakeLists.txt:2:velmora_telemetry",
                        "network/up.cpp:1:telemetry/snapshot.hpp",
                        "network/up.cpp:2:telemetry/snapshot.hpp",
                        "probe/layer.cpp:2:common/text.hpp",
                        "telemetry/win.cpp:1:winreg.h",
                        "telemetry/win.cpp:2:io.h",
                        "telemetry/win.cpp:3:shlobj.h",
                    }))
        << describe(found);
}

}  // namespace
}  // namespace velmora::layering
