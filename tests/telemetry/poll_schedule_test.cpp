// The collector's poll grid: the time a poll takes does not stretch the
// interval, and an overrun resumes on the grid without catching up.
#include <gtest/gtest.h>

#include "telemetry/poll_schedule.hpp"

namespace velmora::telemetry {
namespace {

TEST(PollSchedule, KeepsToTheGrid) {
    struct Case {
        double scheduled, now, interval, next;
        const char* what;
    };
    const Case cases[] = {
        {0.0, 0.0003, 0.5, 0.5, "a quick poll"},
        {0.5, 0.529, 0.5, 1.0, "a 29 ms walk: the next poll is still due at 1.0 s, not at 1.029 s"},
        {0.5, 0.9999, 0.5, 1.0, "ended just before the next step"},
        {0.5, 1.0, 0.5, 1.5, "ended exactly on the next step: that step is gone"},
        {0.5, 1.2, 0.5, 1.5, "overran one step: resume at the next, no poll at once"},
        {2.0, 4.6, 0.5, 5.0, "stuck for five steps"},
        {0.0, 0.05, 0.1, 0.1, "the 100 ms interval"},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(next_poll_at(c.scheduled, c.now, c.interval), c.next) << c.what;
}

// Over many polls of varying length the start times stay on the grid: the
// drift of "wait one interval after each poll" (n × the poll time) is gone.
TEST(PollSchedule, NoDriftOverManyPolls) {
    double scheduled = 0;
    for (int i = 1; i <= 7200; ++i) {                       // an hour of 500 ms polls
        const double took = (i % 3 == 0) ? 0.029 : 0.0003;  // a walk every third poll
        scheduled = next_poll_at(scheduled, scheduled + took, 0.5);
    }
    EXPECT_NEAR(scheduled, 3600.0, 1e-6);
}

}  // namespace
}  // namespace velmora::telemetry
