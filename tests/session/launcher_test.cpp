#include "session/launcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

namespace velmora::session {
namespace {

using namespace std::chrono_literals;

// Closing waits for running jobs up to its deadline, and a job that outlives
// the deadline is let go; a job that throws counts as finished.
TEST(ThreadLauncher, WaitsForRunningJobsUpToTheDeadline) {
    ThreadLauncher launcher;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> finished{0};
    launcher.start("held-job", [gate, &finished] {
        gate.wait();
        ++finished;
    });
    launcher.start("throwing-job", [] { throw std::runtime_error("boom"); });
    EXPECT_FALSE(launcher.wait_idle(20ms));  // the held job still runs
    EXPECT_GE(launcher.running(), 1u);
    release.set_value();
    EXPECT_TRUE(launcher.wait_idle(10s));
    EXPECT_EQ(finished.load(), 1);
    EXPECT_EQ(launcher.running(), 0u);
}

}  // namespace
}  // namespace velmora::session
