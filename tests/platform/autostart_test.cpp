#include "platform/autostart.hpp"

#include <gtest/gtest.h>

#include <map>

#include "platform/child_process.hpp"
#include "platform/os.hpp"
#include "support/test_support.hpp"

using namespace velmora::platform;
using velmora::test::TempDir;

namespace {

// Every file under `root` with its contents: what "nothing else changed" compares.
std::map<std::string, std::string> tree_of(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        files[std::filesystem::relative(e.path(), root).generic_string()] =
            e.is_regular_file() ? velmora::test::read_text(e.path()) : "<dir>";
    return files;
}

// The values of a key under HKEY_CURRENT_USER, as reg.exe prints them.
std::string reg_query(const std::string& key) { return run_process({"reg", "query", "HKCU\\" + key}).out; }

}  // namespace

TEST(Autostart, XdgEntryIsWrittenAndRemovedAloneOnLinux) {
    if (on_windows()) GTEST_SKIP() << "the Run key is tested below";
    TempDir config;
    const auto folder = config / "autostart";
    // Entries of other programs, one of them a folder, must stay as they are.
    velmora::test::write_file(folder / "other.desktop", "[Desktop Entry]\nExec=other\n");
    velmora::test::write_file(folder / "nested" / "keep.txt", "kept");
    const auto before = tree_of(config.path());
    AutostartPlace place;
    place.folder = folder;
    place.program = "/opt/Velmora 1/velmora";

    EXPECT_FALSE(autostart_enabled(place));
    ASSERT_EQ(set_autostart(true, place), std::nullopt);
    EXPECT_TRUE(autostart_enabled(place));
    auto after = tree_of(config.path());
    const std::string entry = after.at("autostart/velmora.desktop");
    after.erase("autostart/velmora.desktop");
    EXPECT_EQ(after, before);
    EXPECT_NE(entry.find("\nExec=\"/opt/Velmora 1/velmora\"\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Type=Application\n"), std::string::npos);

    ASSERT_EQ(set_autostart(false, place), std::nullopt);
    EXPECT_FALSE(autostart_enabled(place));
    EXPECT_EQ(tree_of(config.path()), before);
    EXPECT_EQ(set_autostart(false, place), std::nullopt);  // nothing there: fine

    // The folder is made when missing; a path with a line break is refused.
    TempDir fresh;
    place.folder = fresh / "deep" / "autostart";
    EXPECT_EQ(set_autostart(true, place), std::nullopt);
    EXPECT_TRUE(autostart_enabled(place));
    place.program = "/opt/velmora\nExec=evil";
    EXPECT_NE(set_autostart(true, place), std::nullopt);
}

TEST(Autostart, ExecLineQuoting) {
    if (on_windows()) GTEST_SKIP() << "Windows quoting is plain double quotes";
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/velmora", "\"/usr/bin/velmora\""},
        {"/opt/a b/velmora", "\"/opt/a b/velmora\""},
        {"/opt/100%/velmora", "\"/opt/100%%/velmora\""},
        {"/opt/$HOME`x`\"q\\/velmora", "\"/opt/\\$HOME\\`x\\`\\\"q\\\\/velmora\""},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(autostart_command(path), want) << path;
}

TEST(Autostart, RunValueIsWrittenAndRemovedAloneOnWindows) {
    if (!on_windows()) GTEST_SKIP() << "the XDG entry is tested above";
    const std::string key = "Software\\VelmoraTest\\Run" + std::to_string(current_pid());
    ASSERT_EQ(run_process({"reg", "add", "HKCU\\" + key, "/v", "Other", "/d", "other.exe", "/f"}).exit_code, 0);
    const std::string before = reg_query(key);
    AutostartPlace place;
    place.registry_key = key;
    place.program = "C:\\Program Files\\Velmora\\velmora.exe";

    EXPECT_FALSE(autostart_enabled(place));
    ASSERT_EQ(set_autostart(true, place), std::nullopt);
    EXPECT_TRUE(autostart_enabled(place));
    const std::string with = reg_query(key);
    EXPECT_NE(with.find("\"C:\\Program Files\\Velmora\\velmora.exe\""), std::string::npos) << with;
    EXPECT_NE(with.find("other.exe"), std::string::npos) << with;

    ASSERT_EQ(set_autostart(false, place), std::nullopt);
    EXPECT_FALSE(autostart_enabled(place));
    EXPECT_EQ(reg_query(key), before);
    EXPECT_EQ(set_autostart(false, place), std::nullopt);
    run_process({"reg", "delete", "HKCU\\Software\\VelmoraTest", "/f"});
}
