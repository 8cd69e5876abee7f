#include "telemetry/rtss_launch.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "telemetry/fake_env.hpp"
#include "support/test_support.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace velmora::telemetry {
namespace {

namespace fs = std::filesystem;
using platform::RegistryHive;

std::vector<std::string> strings(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.string());
    return out;
}

TEST(RtssLocate, ProgramFilesCandidates) {
    auto none = [](const std::string&) { return std::optional<std::string>(); };
    EXPECT_EQ(strings(rtss_program_files_candidates(none)),
              (std::vector<std::string>{"C:\\Program Files (x86)\\RivaTuner Statistics Server\\RTSS.exe",
                                        "C:\\Program Files\\RivaTuner Statistics Server\\RTSS.exe"}));
    std::map<std::string, std::string> env{{"ProgramFiles(x86)", "D:\\PF86\\"},
                                           {"ProgramFiles", "C:\\Program Files"},
                                           {"PROGRAMFILES(X86)", ""},
                                           {"PROGRAMFILES", "C:\\Program Files"}};
    auto lookup = [&](const std::string& n) -> std::optional<std::string> {
        auto it = env.find(n);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(strings(rtss_program_files_candidates(lookup)),
              (std::vector<std::string>{"D:\\PF86\\RivaTuner Statistics Server\\RTSS.exe",
                                        "C:\\Program Files\\RivaTuner Statistics Server\\RTSS.exe",
                                        "C:\\Program Files\\RivaTuner Statistics Server\\RTSS.exe",
                                        "C:\\Program Files (x86)\\RivaTuner Statistics Server\\RTSS.exe"}));
}

// A fake machine: some files, some registry values.
struct FakeMachine {
    std::set<std::string> files;
    std::map<std::string, std::string> registry;  // "<hive>|key|value"
    std::vector<std::string> asked;
    RtssLocatorOps ops() {
        RtssLocatorOps o;
        o.getenv = [](const std::string&) { return std::optional<std::string>(); };
        o.registry = [this](RegistryHive h, const std::string& key, const std::string& value) {
            std::string id = std::string(h == RegistryHive::LOCAL_MACHINE ? "HKLM" : "HKCU") + "|" + key + "|" + value;
            asked.push_back(id);
            auto it = registry.find(id);
            return it == registry.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        o.is_file = [this](const fs::path& p) { return files.count(p.string()) > 0; };
        return o;
    }
};

TEST(RtssLocate, SearchOrderAndRegistryRules) {
    struct Case {
        const char* what;
        std::set<std::string> files;
        std::map<std::string, std::string> registry;
        std::optional<std::string> expected;
    };
    const std::string hkcu = "HKCU|SOFTWARE\\Unwinder\\RTSS|";
    const std::string wow = "HKLM|SOFTWARE\\WOW6432Node\\Unwinder\\RTSS|";
    const Case cases[] = {
        {"fallback folder",
         {"C:\\Program Files (x86)\\RivaTuner Statistics Server\\RTSS.exe"},
         {},
         "C:\\Program Files (x86)\\RivaTuner Statistics Server\\RTSS.exe"},
        {"InstallDir folder",
         {"E:\\Tools\\RTSS\\RTSS.exe"},
         {{hkcu + "InstallDir", "E:\\Tools\\RTSS"}},
         "E:\\Tools\\RTSS\\RTSS.exe"},
        {"value names the exe",
         {"E:\\Tools\\RTSS\\RTSS.exe"},
         {{hkcu + "Path", "E:\\Tools\\RTSS\\RTSS.exe"}},
         "E:\\Tools\\RTSS\\RTSS.exe"},
        {"value names another file",
         {"E:\\Tools\\RTSS\\other.exe"},
         {{hkcu + "InstallDir", "E:\\Tools\\RTSS\\other.exe"}},
         std::nullopt},
        {"empty value skipped",
         {"F:\\RTSS.exe"},
         {{wow + "InstallPath", ""}, {wow + "InstallDir", "F:\\"}},
         "F:\\RTSS.exe"},
        {"first key wins",
         {"A:\\RTSS.exe", "B:\\RTSS.exe"},
         {{hkcu + "InstallPath", "B:"}, {wow + "Path", "A:"}},
         "A:\\RTSS.exe"},
        {"nothing", {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMachine m{c.files, c.registry, {}};
        auto found = locate_rtss_exe(m.ops());
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_EQ(found->string(), *c.expected);
        }
    }
    FakeMachine empty;
    locate_rtss_exe(empty.ops());
    ASSERT_EQ(empty.asked.size(), 9u);  // three keys, three values each, in order
    EXPECT_EQ(empty.asked[0], "HKLM|SOFTWARE\\WOW6432Node\\Unwinder\\RTSS|InstallPath");
    EXPECT_EQ(empty.asked[4], "HKLM|SOFTWARE\\Unwinder\\RTSS|InstallDir");
    EXPECT_EQ(empty.asked[8], "HKCU|SOFTWARE\\Unwinder\\RTSS|Path");
}

TEST(RtssLocate, TasklistOutput) {
    EXPECT_TRUE(
        tasklist_shows_rtss("\r\nRTSS.exe                      4242 Console                    1     12,345 K\r\n"));
    EXPECT_FALSE(tasklist_shows_rtss("INFO: No tasks are running which match the specified criteria.\r\n"));
    EXPECT_FALSE(tasklist_shows_rtss(""));
    EXPECT_TRUE(names_rtss_exe("C:\\x\\rtss.EXE"));
    EXPECT_FALSE(names_rtss_exe("C:\\x\\RTSSHooks.exe"));
}

#ifndef _WIN32
TEST(RtssLaunch, NeverInstalledOnLinux) {
    EXPECT_FALSE(find_rtss_exe(true));
    EXPECT_FALSE(is_rtss_installed());
    EXPECT_FALSE(is_rtss_process_running());
    EXPECT_FALSE(launch_rtss());
    EXPECT_EQ(ensure_rtss_running(), "missing");
}
#else
// The per-user RTSS key, written and removed by the test.
class UserRtssKey {
public:
    UserRtssKey() {
        RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Unwinder\\RTSS", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &_key,
                        nullptr);
    }
    ~UserRtssKey() {
        if (_key) RegCloseKey(_key);
        RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\Unwinder\\RTSS");
    }
    void set(const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ) {
        RegSetValueExW(_key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    void set_dword(const wchar_t* name, DWORD v) {
        RegSetValueExW(_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
    }
    void remove(const wchar_t* name) { RegDeleteValueW(_key, name); }
    bool ok() const { return _key != nullptr; }

private:
    HKEY _key = nullptr;
};

TEST(RtssRegistryWindows, ReadsStringValues) {
    UserRtssKey key;
    ASSERT_TRUE(key.ok());
    key.set(L"InstallDir", L"C:\\RTSS");
    key.set(L"Expand", L"%SystemRoot%\\RTSS", REG_EXPAND_SZ);
    key.set_dword(L"Number", 7);
    EXPECT_EQ(platform::read_registry_string(RegistryHive::CURRENT_USER, "SOFTWARE\\Unwinder\\RTSS", "InstallDir"),
              "C:\\RTSS");
    auto expanded = platform::read_registry_string(RegistryHive::CURRENT_USER, "SOFTWARE\\Unwinder\\RTSS", "Expand");
    ASSERT_TRUE(expanded);
    EXPECT_EQ(expanded->find('%'), std::string::npos);
    EXPECT_FALSE(platform::read_registry_string(RegistryHive::CURRENT_USER, "SOFTWARE\\Unwinder\\RTSS", "Number"));
    EXPECT_FALSE(platform::read_registry_string(RegistryHive::CURRENT_USER, "SOFTWARE\\Unwinder\\RTSS", "Missing"));
    EXPECT_FALSE(platform::read_registry_string(RegistryHive::LOCAL_MACHINE, "SOFTWARE\\No\\Such\\Key", "Path"));
}

TEST(RtssLaunchWindows, FindsTheUserRegistryInstallAndStartsIt) {
    test::TempDir dir;
    auto exe = dir / "RTSS.exe";
    fs::copy_file(test::test_bin_dir() / test::fake_tool_name(), exe);  // exits at once when started
    test::write_file(dir / "other.exe", "x");
    UserRtssKey key;
    ASSERT_TRUE(key.ok());

    EXPECT_FALSE(find_rtss_exe(true));
    key.set(L"InstallDir", dir.path().wstring());
    EXPECT_FALSE(is_rtss_installed());  // the cached answer stays until a new search
    auto found = find_rtss_exe(true);
    ASSERT_TRUE(found);
    EXPECT_TRUE(fs::equivalent(*found, exe));
    EXPECT_TRUE(is_rtss_installed());

    key.set(L"InstallDir", (dir / "other.exe").wstring());
    EXPECT_FALSE(find_rtss_exe(true));
    key.set(L"InstallDir", exe.wstring());
    EXPECT_TRUE(find_rtss_exe(true));

    EXPECT_FALSE(is_rtss_process_running());  // Wine's tasklist prints nothing
    EXPECT_EQ(ensure_rtss_running(), "started");
    EXPECT_TRUE(launch_rtss());

    key.remove(L"InstallDir");
    EXPECT_EQ(ensure_rtss_running(), "failed");  // installed by the cached answer; the start searches again
    EXPECT_FALSE(launch_rtss());
    EXPECT_EQ(ensure_rtss_running(), "missing");
}

TEST(RtssLaunchWindows, ProgramFilesVariable) {
    test::TempDir dir;
    test::write_file(dir / "RivaTuner Statistics Server" / "RTSS.exe", "x");
    test::ScopedEnv env;
    env.set("ProgramFiles(x86)", dir.path().string());
    auto found = find_rtss_exe(true);
    ASSERT_TRUE(found);
    EXPECT_TRUE(fs::equivalent(*found, dir / "RivaTuner Statistics Server" / "RTSS.exe"));
}
#endif

}  // namespace
}  // namespace velmora::telemetry
