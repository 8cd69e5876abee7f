#pragma once
// The one background poll loop: a named thread calls a step, then waits the
// pause the step asked for on an injected clock, until stopped. The
// collector's sources, the network monitor and the source workers run on it;
// with a ManualClock a test moves time and counts steps instead of sleeping.
// A stop waits a bounded time; a step still running then (a slow child
// process) finishes on its own, which is safe because the thread owns
// everything it touches.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/clock.hpp"

namespace velmora::platform {

class PollLoop {
public:
    explicit PollLoop(const common::Clock& clock = common::system_clock()) : _clock(&clock) {}
    ~PollLoop();
    PollLoop(const PollLoop&) = delete;
    PollLoop& operator=(const PollLoop&) = delete;

    // The clock of the next start().
    void use_clock(const common::Clock& clock) { _clock = &clock; }
    // Starts the thread `name` unless one runs already (false then). `step`
    // returns the pause in seconds before its next call; an exception from
    // it is logged with the name and counts as a 1 s pause.
    bool start(const std::string& name, std::function<double()> step);
    // Clears the running flag, wakes the pause and waits at most `timeout_sec`;
    // true when no step runs any more (also when none ever ran).
    bool stop(double timeout_sec);
    bool running() const;
    // Steps finished since the last start.
    std::uint64_t steps() const;
    // Blocks until steps() reaches `n`, the loop ends, or `limit` of real time
    // passes; true when steps() reached `n`.
    bool wait_for_steps(std::uint64_t n, std::chrono::milliseconds limit) const;

private:
    struct Shared;
    const common::Clock* _clock;
    std::shared_ptr<Shared> _shared;
};

}  // namespace velmora::platform
