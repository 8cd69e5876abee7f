#pragma once
// Paces this process's presents to a fixed rate: each present waits for its
// deadline, one period after the previous one, by sleeping on the monotonic
// clock until shortly before it and spinning the rest, since a sleep alone
// wakes up tens to hundreds of µs late. A present that is already late starts
// a new schedule instead of hurrying to catch up.
#include <cstdint>
#include <mutex>

namespace velmora::probe {

class FrameLimiter {
public:
    using NowFn = std::uint64_t (*)();             // CLOCK_MONOTONIC, ns
    using SleepUntilFn = void (*)(std::uint64_t);  // absolute CLOCK_MONOTONIC, ns
    // Sleeps stop this long before the deadline (ns); the rest is spun.
    static constexpr std::uint64_t SPIN_NS = 400'000;

    explicit FrameLimiter(double fps, NowFn now = nullptr, SleepUntilFn sleep_until = nullptr) noexcept;

    // Waits until this present's deadline; returns the time it let it go (ns).
    std::uint64_t wait() noexcept;

    std::uint64_t period_ns() const noexcept { return _period_ns; }

private:
    std::uint64_t _period_ns;
    NowFn _now;
    SleepUntilFn _sleep_until;
    std::mutex _lock;                // presents from several threads share one schedule
    std::uint64_t _last_ns = 0;      // when the previous present was let go, ns; 0: none yet
};

// The limiter of this process, or nullptr when the options ask for none.
FrameLimiter* process_frame_limiter() noexcept;

}  // namespace velmora::probe
