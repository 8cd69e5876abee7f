#include "platform/poll_loop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;

// On a manual clock the next step waits for the clock, not for real time;
// a throwing step counts as a 1 s pause and the loop goes on.
TEST(PollLoop, StepsFollowTheInjectedClock) {
    common::ManualClock clock;
    PollLoop loop(clock);
    std::atomic<int> calls{0};
    ASSERT_TRUE(loop.start("poll-test", [&]() -> double {
        if (++calls == 2) throw std::runtime_error("one bad step");
        return 0.5;
    }));
    EXPECT_FALSE(loop.start("poll-test", [] { return 1.0; }));  // one runs already
    ASSERT_TRUE(loop.wait_for_steps(1, 10s));
    EXPECT_FALSE(loop.wait_for_steps(2, 50ms));  // frozen clock: no second step
    clock.advance(0.5);
    ASSERT_TRUE(loop.wait_for_steps(2, 10s));  // this one threw
    clock.advance(0.5);
    EXPECT_FALSE(loop.wait_for_steps(3, 50ms));  // its pause is 1 s
    clock.advance(0.5);
    ASSERT_TRUE(loop.wait_for_steps(3, 10s));
    EXPECT_TRUE(loop.stop(10.0));
    EXPECT_FALSE(loop.running());
    const int after = calls.load();
    clock.advance(10.0);
    EXPECT_EQ(calls.load(), after);
    EXPECT_EQ(loop.steps(), 3u);
}

TEST(PollLoop, StopWakesAPauseOfTheRealClock) {
    PollLoop loop;
    ASSERT_TRUE(loop.start("poll-test", [] { return 3600.0; }));
    ASSERT_TRUE(loop.wait_for_steps(1, 10s));
    EXPECT_TRUE(loop.stop(10.0));  // returns long before the hour
    EXPECT_EQ(loop.steps(), 1u);
}

}  // namespace
}  // namespace velmora::platform
