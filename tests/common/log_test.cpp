#include "common/log.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace velmora::common {
namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = dir / "velmora.log";
        ASSERT_FALSE(init_log({.file = file, .to_stderr = false, .level = LogLevel::DEBUG}).has_value());
    }
    void TearDown() override { shutdown_log(); }
    std::string text() {
        shutdown_log();  // flushes
        auto t = test::read_text(file);
        init_log({.file = file, .level = LogLevel::DEBUG});
        return t;
    }
    test::TempDir dir;
    std::filesystem::path file;
};

std::size_t count(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

TEST_F(LogTest, WritesLevelsToTheFile) {
    log_info("sensor {} opened", "hwmon");
    log_warn("reader at {:.1f} ms", 2.25);
    auto t = text();
    EXPECT_NE(t.find("[info]"), std::string::npos);
    EXPECT_NE(t.find("sensor hwmon opened"), std::string::npos);
    EXPECT_NE(t.find("[warning] ["), std::string::npos);
    EXPECT_NE(t.find("reader at 2.2 ms"), std::string::npos);
}

TEST_F(LogTest, StateChangesAreLoggedOncePerChange) {
    StateLog rtss("RTSS");
    for (int i = 0; i < 50; ++i) rtss.failed("shared memory not found");
    rtss.failed("version 1.2 is too old");
    for (int i = 0; i < 50; ++i) rtss.ok();
    for (int i = 0; i < 50; ++i) rtss.failed("shared memory not found");
    auto t = text();
    EXPECT_EQ(count(t, "RTSS: shared memory not found"), 2u) << t;
    EXPECT_EQ(count(t, "RTSS: version 1.2 is too old"), 1u) << t;
    EXPECT_EQ(count(t, "RTSS: available again"), 1u) << t;
}

TEST_F(LogTest, FirstSuccessIsNotAComeback) {
    StateLog s("PresentMon");
    s.ok();
    EXPECT_EQ(text().find("PresentMon"), std::string::npos);
}

TEST_F(LogTest, SecretsAndControlCharactersNeverReachTheFile) {
    const std::string key = "sk-canary-0123456789abcdef";
    add_log_secret(key);
    add_log_secret("abc");  // too short to scrub: ordinary words would vanish
    log_error("provider said: bad key {} (again {}{})", key, key, "x");
    log_info("line one\nforged [error] line\x1b[31m");
    auto t = text();
    EXPECT_EQ(t.find("canary"), std::string::npos) << t;
    EXPECT_NE(t.find("bad key *** (again ***x)"), std::string::npos) << t;
    EXPECT_NE(t.find("line one forged [error] line [31m"), std::string::npos) << t;
    EXPECT_EQ(count(t, "\n"), 2u) << t;
}

TEST_F(LogTest, CaughtExceptionsNameWhereAndWhat) {
    try {
        throw std::runtime_error("disk full");
    } catch (...) {
        log_caught("history save");
    }
    try {
        throw 42;
    } catch (...) {
        log_caught("callback");
    }
    auto t = text();
    EXPECT_NE(t.find("history save: disk full"), std::string::npos) << t;
    EXPECT_NE(t.find("callback: unknown exception"), std::string::npos) << t;
}

TEST(LogRotation, KeepsThreeFilesOfTheGivenSize) {
    test::TempDir dir;
    auto file = dir / "velmora.log";
    ASSERT_FALSE(init_log({.file = file, .max_bytes = 4096, .max_files = 3}).has_value());
    for (int i = 0; i < 2000; ++i) log_info("line {} of a long run", i);
    shutdown_log();
    EXPECT_TRUE(std::filesystem::exists(dir / "velmora.1.log"));
    EXPECT_TRUE(std::filesystem::exists(dir / "velmora.3.log"));
    EXPECT_FALSE(std::filesystem::exists(dir / "velmora.4.log"));
    EXPECT_LE(std::filesystem::file_size(file), 4096u);
}

TEST(LogWithoutInit, GoesNowhereAndNeverThrows) {
    test::TempDir dir;
    auto file = dir / "velmora.log";
    ASSERT_FALSE(init_log({.file = file}).has_value());
    log_error("before the shutdown");
    shutdown_log();
    log_error("nobody listens {}", 1);  // no sink: neither the old file nor an exception
    const std::string text = test::read_text(file);
    EXPECT_NE(text.find("before the shutdown"), std::string::npos);
    EXPECT_EQ(text.find("nobody listens"), std::string::npos);
}

}  // namespace
}  // namespace velmora::common
