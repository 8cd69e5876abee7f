#include "platform/executable_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/child_process.hpp"
#include "support/test_support.hpp"
#include "platform/windows/module_path.hpp"

namespace fs = std::filesystem;
namespace platform = velmora::platform;
namespace test = velmora::test;

namespace {

#ifdef _WIN32
const char* const EXE_SUFFIX = ".exe";
#else
const char* const EXE_SUFFIX = "";
#endif

std::string utf8(const fs::path& p) {
    auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

fs::path from_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

TEST(ExecutablePath, IsThisTestProgramInItsBuildFolder) {
    fs::path exe = platform::executable_path();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(exe.is_absolute()) << utf8(exe);
    EXPECT_EQ(exe.stem(), "executable_path_test");
    EXPECT_EQ(platform::executable_dir(), exe.parent_path());
    std::error_code ec;
    EXPECT_TRUE(fs::is_regular_file(exe, ec)) << utf8(exe);
    // Under Wine the build folder is seen as Z:\...; both name the same folder.
    EXPECT_TRUE(fs::equivalent(platform::executable_dir(), test::test_bin_dir(), ec))
        << utf8(platform::executable_dir()) << " vs " << utf8(test::test_bin_dir());
}

TEST(ExecutablePath, ProgramInADeepNonAsciiFolder) {
    test::TempDir tmp;
    fs::path deep = tmp.path() / from_utf8("pasta-\xC3\xA7\xC3\xA3o-\xE6\x97\xA5\xE6\x9C\xAC");
#ifdef _WIN32
    // Process creation itself stops at MAX_PATH (under Wine too); the longer
    // names are covered by the reader test below.
    const int levels = 3;
#else
    const int levels = 7;  // over 300 characters in all
#endif
    for (int i = 0; i < levels; ++i) deep /= std::string(40, static_cast<char>('a' + i));
    fs::create_directories(deep);
    std::string name = std::string("velmora_exe_path_helper") + EXE_SUFFIX;
    fs::copy_file(test::test_bin_dir() / name, deep / name);

    auto result = platform::run_process({utf8(deep / name)});
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exit_code, 0);
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(from_utf8(result.out), deep, ec)) << result.out;
    EXPECT_EQ(from_utf8(result.out).filename(), deep.filename());
}

#ifdef _WIN32
// Behaves as GetModuleFileNameW does for a module named `name`.
struct FakeModuleName {
    std::wstring name;
    std::vector<unsigned long> sizes;  // the room offered on each call
    unsigned long operator()(wchar_t* buffer, unsigned long size) {
        sizes.push_back(size);
        if (name.empty()) return 0;
        if (name.size() < size) {
            name.copy(buffer, name.size());
            buffer[name.size()] = L'\0';
            return static_cast<unsigned long>(name.size());
        }
        name.copy(buffer, size - 1);  // cut short and terminated, as the system does
        buffer[size - 1] = L'\0';
        return size;
    }
};

TEST(ExecutablePath, ReaderGrowsPastMaxPath) {
    struct Case {
        std::size_t length;  // characters of the module name; 0: the call fails
        std::size_t calls;   // 260, 520, 1040, ... characters of room
        bool found;
    };
    const Case cases[] = {
        {259, 1, true},                      // fits with its terminator
        {260, 2, true},                      // exactly MAX_PATH: cut short at first
        {1000, 3, true}, {32767, 8, true},   // the longest wide path
        {0, 1, false},   {70000, 9, false},  // never fits: given up at 64 Ki characters
    };
    for (const auto& c : cases) {
        FakeModuleName fake;
        if (c.length > 0) fake.name = L"C:\\" + std::wstring(c.length - 3, L'x');
        auto got = platform::read_module_path(std::ref(fake));
        EXPECT_EQ(fake.sizes.size(), c.calls) << c.length;
        EXPECT_EQ(fake.sizes.front(), 260u) << c.length;
        if (c.found)
            EXPECT_EQ(got.wstring(), fake.name) << c.length;
        else
            EXPECT_TRUE(got.empty()) << c.length;
    }
}
#endif

}  // namespace
