#include "platform/atomic_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.hpp"

namespace fs = std::filesystem;
using velmora::platform::atomic_write_file;
using velmora::test::TempDir;

TEST(AtomicFile, ReplacesTheTargetAndLeavesNoTemporaryFile) {
    TempDir dir;
    auto target = dir / "config.json";
    velmora::test::write_file(target, "old");
    ASSERT_FALSE(atomic_write_file(target, "new content").has_value());
    EXPECT_EQ(velmora::test::read_text(target), "new content");
    EXPECT_FALSE(fs::exists(dir / "config.json.tmp"));

    auto named_tmp = dir / "config.tmp";
    ASSERT_FALSE(atomic_write_file(target, "third", named_tmp).has_value());
    EXPECT_EQ(velmora::test::read_text(target), "third");
    EXPECT_FALSE(fs::exists(named_tmp));
}

TEST(AtomicFile, AMissingFolderIsAnErrorAndNothingIsWritten) {
    TempDir dir;
    auto target = dir / "missing" / "out.txt";
    auto err = atomic_write_file(target, "x");
    ASSERT_TRUE(err.has_value());
    EXPECT_FALSE(err->empty());
    EXPECT_FALSE(fs::exists(target));
}

TEST(AtomicFile, ReadsWholeAndSmallFiles) {
    TempDir dir;
    std::string big(200000, 'x');
    velmora::test::write_file(dir / "big", big);
    EXPECT_EQ(velmora::platform::read_file(dir / "big").value_or(""), big);
    EXPECT_EQ(velmora::platform::read_small_file(dir / "big", 10).value_or(""), std::string(10, 'x'));
    EXPECT_FALSE(velmora::platform::read_file(dir / "absent").has_value());
}

TEST(AtomicFile, NativeNewlines) {
#ifdef _WIN32
    EXPECT_EQ(velmora::platform::to_native_newlines("a\nb\r\nc"), "a\r\nb\r\nc");
#else
    EXPECT_EQ(velmora::platform::to_native_newlines("a\nb\r\nc"), "a\nb\r\nc");
#endif
}

TEST(AtomicFile, NonAsciiNamesWorkAndErrorsNameThemInUtf8) {
    TempDir dir;
    auto target = dir.path() / fs::path(u8"relatório ção.txt");
    ASSERT_FALSE(atomic_write_file(target, "olá").has_value());
    EXPECT_EQ(velmora::platform::read_file(target).value_or(""), "olá");
    auto err = atomic_write_file(dir.path() / fs::path(u8"sem pasta ção") / "x.txt", "x");
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->find("ção"), std::string::npos);
}

#ifdef _WIN32
#include <windows.h>

TEST(AtomicFile, ATargetHeldOpenByAnotherProgramIsLeftAsItWas) {
    // Opened without sharing, as an editor or a virus scanner may hold it: the
    // replacement is retried, then given up with the temporary file removed.
    TempDir dir;
    auto target = dir / "history.json";
    velmora::test::write_file(target, "old");
    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto err = atomic_write_file(target, "new");
    CloseHandle(held);
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->find("cannot replace"), std::string::npos) << *err;
    EXPECT_EQ(velmora::test::read_text(target), "old");
    EXPECT_FALSE(fs::exists(dir / "history.json.tmp"));
    EXPECT_FALSE(atomic_write_file(target, "new").has_value());  // free again: replaced
    EXPECT_EQ(velmora::test::read_text(target), "new");
}
#endif

TEST(AtomicFile, CopyAsideReplacesAnOlderCopyAndNeedsASource) {
    TempDir dir;
    velmora::test::write_file(dir / "config.json", "{broken");
    velmora::test::write_file(dir / "config.json.bad", "older copy");
    ASSERT_TRUE(velmora::platform::copy_file_aside(dir / "config.json", dir / "config.json.bad"));
    EXPECT_EQ(velmora::test::read_text(dir / "config.json.bad"), "{broken");
    EXPECT_EQ(velmora::test::read_text(dir / "config.json"), "{broken");  // the original stays
    EXPECT_FALSE(fs::exists(dir / "config.json.bad.tmp"));
    EXPECT_FALSE(velmora::platform::copy_file_aside(dir / "absent.json", dir / "absent.json.bad"));
    EXPECT_FALSE(fs::exists(dir / "absent.json.bad"));
}
