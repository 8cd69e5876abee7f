// The limiter on a fake monotonic clock: where presents are let go, when it
// sleeps and when it lets a late present through at once.
#include "probe/frame_limiter.hpp"

#include <gtest/gtest.h>

#include <vector>

using velmora::probe::FrameLimiter;

namespace {

std::uint64_t g_now = 0;              // fake CLOCK_MONOTONIC, ns
std::vector<std::uint64_t> g_sleeps;  // absolute wake-up times asked for, ns
std::uint64_t g_spin_reads = 0;       // clock reads, each advancing 1 µs while spinning

std::uint64_t fake_now() {
    ++g_spin_reads;
    return g_now += 1000;
}
void fake_sleep_until(std::uint64_t t) {
    g_sleeps.push_back(t);
    if (t > g_now) g_now = t + 50'000;  // the kernel wakes us 50 µs late
}

struct LimiterTest : ::testing::Test {
    void SetUp() override {
        g_now = 1'000'000'000;
        g_sleeps.clear();
    }
};

}  // namespace

TEST_F(LimiterTest, PacesAFastGameToTheDeadlinesAndSpinsOnlyTheLastStretch) {
    FrameLimiter limiter(100.0, fake_now, fake_sleep_until);  // 10 ms period
    ASSERT_EQ(limiter.period_ns(), 10'000'000u);
    const std::uint64_t first = limiter.wait();  // the first present is never held
    EXPECT_TRUE(g_sleeps.empty());
    for (int i = 1; i <= 5; ++i) {
        g_now += 3'000'000;  // the game renders for 3 ms
        const std::uint64_t out = limiter.wait();
        const std::uint64_t deadline = first + static_cast<std::uint64_t>(i) * 10'000'000u;
        ASSERT_EQ(g_sleeps.size(), static_cast<std::size_t>(i));
        EXPECT_EQ(g_sleeps.back(), deadline - FrameLimiter::SPIN_NS);  // 50 µs late wake-ups keep the least spin
        // Let go on the deadline or within one clock read after it, never before.
        EXPECT_GE(out, deadline);
        EXPECT_LE(out, deadline + 1000);
    }
}

TEST_F(LimiterTest, ALatePresentGoesAtOnceAndStartsANewSchedule) {
    FrameLimiter limiter(100.0, fake_now, fake_sleep_until);
    limiter.wait();
    g_now += 25'000'000;  // a 25 ms hitch: more than two periods
    const std::uint64_t late = limiter.wait();
    EXPECT_TRUE(g_sleeps.empty());
    g_now += 1'000'000;
    const std::uint64_t next = limiter.wait();
    EXPECT_GE(next, late + 10'000'000);  // one period after the late one, no burst to catch up
    EXPECT_LE(next, late + 10'001'000);
}

TEST_F(LimiterTest, LateWakeUpsLengthenTheSpinAndItShrinksBackSlowly) {
    FrameLimiter limiter(100.0, fake_now, [](std::uint64_t t) {
        g_sleeps.push_back(t);
        g_now = t + (g_sleeps.size() == 2 ? 700'000 : 20'000);  // the second sleep wakes 0.7 ms late
    });
    std::uint64_t deadline = limiter.wait();
    for (int i = 0; i < 2; ++i) {
        g_now += 3'000'000;
        EXPECT_GE(limiter.wait(), deadline += 10'000'000);  // never before the deadline, late wake or not
    }
    const std::uint64_t spin = limiter.spin_ns();
    EXPECT_GE(spin, 1'400'000u);  // twice the lateness seen
    EXPECT_LE(spin, 1'410'000u);
    g_now += 3'000'000;
    limiter.wait();
    EXPECT_EQ(g_sleeps.back(), deadline + 10'000'000 - spin);  // woken earlier to spin the rest
    for (int i = 0; i < 400; ++i) {
        g_now += 3'000'000;
        limiter.wait();
    }
    EXPECT_EQ(limiter.spin_ns(), FrameLimiter::SPIN_NS);
}

TEST_F(LimiterTest, ANearDeadlineIsSpunWithoutSleeping) {
    FrameLimiter limiter(100.0, fake_now, fake_sleep_until);
    const std::uint64_t first = limiter.wait();
    g_now += 9'800'000;  // 0.2 ms left: less than the spin stretch
    const std::uint64_t out = limiter.wait();
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_GE(out, first + 10'000'000);
}
