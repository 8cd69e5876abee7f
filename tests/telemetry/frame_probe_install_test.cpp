#include "telemetry/frame_probe_install.hpp"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/shared_objects.hpp"
#include "support/test_support.hpp"

using namespace velmora::telemetry;
using velmora::test::TempDir;

namespace {

EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](const std::string& k) -> std::optional<std::string> {
        auto it = vars.find(k);
        if (it == vars.end() || it->second.empty()) return std::nullopt;
        return it->second;
    };
}

}  // namespace

TEST(FrameProbeInstall, ManifestGoesUnderTheUsersDataFolder) {
    if (velmora::platform::shared_memory_folder().empty()) GTEST_SKIP() << "no frame probe on this system";
    struct Case {
        std::map<std::string, std::string> env;
        std::optional<std::string> want;
    };
    // A home folder of the test's own (nothing is written there).
    velmora::test::TempDir dir;
    const std::string home = (dir.path() / "home").string();
    const std::string data = (dir.path() / "data").string();
    const std::string under_home = home + "/.local/share/vulkan/implicit_layer.d/velmora_frames.json";
    const Case cases[] = {
        {{{"XDG_DATA_HOME", data}, {"HOME", home}}, data + "/vulkan/implicit_layer.d/velmora_frames.json"},
        {{{"HOME", home}}, under_home},
        {{{"XDG_DATA_HOME", "relative/data"}, {"HOME", home}}, under_home},
        {{{"HOME", "not/absolute"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = probe_manifest_path(env_of(c.env));
        EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.want);
    }
}

TEST(FrameProbeInstall, ManifestNamesTheLibraryAndTheSwitches) {
    auto doc = nlohmann::json::parse(probe_manifest_json("/opt/velmora/libvelmora_probe.so"));
    const auto& layer = doc.at("layer");
    EXPECT_EQ(layer.at("name"), PROBE_LAYER_NAME);
    EXPECT_EQ(layer.at("library_path"), "/opt/velmora/libvelmora_probe.so");
    EXPECT_EQ(layer.at("enable_environment").at("VELMORA_FRAMES"), "1");
    EXPECT_TRUE(layer.at("disable_environment").is_object());
    EXPECT_EQ(layer.at("functions").at("vkNegotiateLoaderLayerInterfaceVersion"),
              "vkNegotiateLoaderLayerInterfaceVersion");
}

TEST(FrameProbeInstall, InstallThenUninstall) {
    if (velmora::platform::shared_memory_folder().empty()) GTEST_SKIP() << "no frame probe on this system";
    TempDir program, data;
    velmora::test::write_file(program / PROBE_LIBRARY_FILE, "stand-in");
    auto env = env_of({{"XDG_DATA_HOME", data.path().string()}});
    const auto manifest = data.path() / "vulkan" / "implicit_layer.d" / PROBE_MANIFEST_FILE;
    std::ostringstream out, err;

    EXPECT_FALSE(probe_installed(env));
    EXPECT_EQ(run_probe_command({"--install-probe"}, env, program.path(), out, err), 0) << err.str();
    EXPECT_TRUE(probe_installed(env));
    auto doc = nlohmann::json::parse(velmora::test::read_text(manifest));
    EXPECT_EQ(std::filesystem::path(doc["layer"]["library_path"].get<std::string>()),
              std::filesystem::canonical(program / PROBE_LIBRARY_FILE));

    EXPECT_EQ(run_probe_command({"--uninstall-probe"}, env, program.path(), out, err), 0);
    EXPECT_FALSE(std::filesystem::exists(manifest));
    EXPECT_FALSE(probe_installed(env));
    EXPECT_EQ(run_probe_command({"--uninstall-probe"}, env, program.path(), out, err), 0);  // nothing left: fine
}

TEST(FrameProbeInstall, CommandLineCases) {
    // Also where there is no probe: the commands are recognised and refused there.
    TempDir empty_program, data;
    auto env = env_of({{"XDG_DATA_HOME", data.path().string()}});
    std::ostringstream out, err;
    EXPECT_EQ(run_probe_command({}, env, empty_program.path(), out, err), std::nullopt);
    EXPECT_EQ(run_probe_command({"--other"}, env, empty_program.path(), out, err), std::nullopt);
    EXPECT_EQ(run_probe_command({"--install-probe", "--uninstall-probe"}, env, empty_program.path(), out, err), 2);
    // No library shipped beside the program: nothing is written.
    EXPECT_EQ(run_probe_command({"--install-probe"}, env, empty_program.path(), out, err), 1);
    EXPECT_FALSE(std::filesystem::exists(data.path() / "vulkan"));
}

TEST(FrameProbeInstall, InstalledTreesFindTheirLibrary) {
    // The Debian package's tree: the program in libexec/velmora, the probe in
    // the multiarch library folder.
    TempDir root;
    const auto libexec = root / "usr" / "libexec" / "velmora";
    std::filesystem::create_directories(libexec);
    EXPECT_EQ(find_probe_library(libexec), std::nullopt);
    const auto lib = root / "usr" / VELMORA_INSTALL_LIBDIR / "velmora" / PROBE_LIBRARY_FILE;
    velmora::test::write_file(lib, "stand-in");
    EXPECT_EQ(find_probe_library(libexec), std::filesystem::canonical(lib));
    velmora::test::write_file(libexec / PROBE_LIBRARY_FILE, "stand-in");  // beside wins: a build tree
    EXPECT_EQ(find_probe_library(libexec), std::filesystem::canonical(libexec / PROBE_LIBRARY_FILE));
}

TEST(FrameProbeInstall, SystemWideLayerIsNotInstalledTwice) {
    if (velmora::platform::shared_memory_folder().empty()) GTEST_SKIP() << "no frame probe on this system";
    TempDir program, data, system_a, system_b;
    velmora::test::write_file(program / PROBE_LIBRARY_FILE, "stand-in");
    const std::string dirs = "relative/share:" + system_a.path().string() + ":" + system_b.path().string();
    auto env = env_of({{"XDG_DATA_HOME", data.path().string()}, {"XDG_DATA_DIRS", dirs}});
    EXPECT_EQ(system_probe_manifest(env), std::nullopt);

    const auto system = system_b / "vulkan" / "implicit_layer.d" / PROBE_MANIFEST_FILE;
    velmora::test::write_file(system, probe_manifest_json("/usr/lib/velmora/libvelmora_probe.so"));
    EXPECT_EQ(system_probe_manifest(env), system);
    std::ostringstream out, err;
    EXPECT_EQ(run_probe_command({"--install-probe"}, env, program.path(), out, err), 0) << err.str();
    EXPECT_NE(out.str().find(system.string()), std::string::npos) << out.str();
    EXPECT_FALSE(std::filesystem::exists(data.path() / "vulkan"));
}
