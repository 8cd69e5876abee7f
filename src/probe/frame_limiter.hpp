#pragma once
// Paces this process's presents to a fixed rate: each present waits for its
// deadline, one period after the previous one, by sleeping on the monotonic
// clock until shortly before it and spinning the rest, since a sleep alone
// wakes up tens to hundreds of µs late. How long before depends on how late
// the sleeps have been waking (a loaded machine wakes later): the stretch
// grows at once to twice the latest lateness and shrinks slowly back. A
// present that is already late starts a new schedule instead of hurrying to
// catch up.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace velmora::probe {

class FrameLimiter {
public:
    using NowFn = std::uint64_t (*)();             // CLOCK_MONOTONIC, ns
    using SleepUntilFn = void (*)(std::uint64_t);  // absolute CLOCK_MONOTONIC, ns
    // Sleeps stop at least this long before the deadline (ns); the rest is spun.
    static constexpr std::uint64_t SPIN_NS = 300'000;
    static constexpr std::uint64_t MAX_SPIN_NS = 2'000'000;

    explicit FrameLimiter(double fps, NowFn now = nullptr, SleepUntilFn sleep_until = nullptr) noexcept;

    // Waits until this present's deadline; returns the time it let it go (ns).
    std::uint64_t wait() noexcept;

    std::uint64_t period_ns() const noexcept { return _period_ns; }
    std::uint64_t spin_ns() const noexcept { return _spin_ns; }

private:
    std::uint64_t _period_ns;
    NowFn _now;
    SleepUntilFn _sleep_until;
    std::mutex _lock;                  // presents from several threads share one schedule
    std::uint64_t _last_ns = 0;        // when the previous present was let go, ns; 0: none yet
    std::uint64_t _spin_ns = SPIN_NS;  // the stretch spun before a deadline now, ns
};

namespace detail {
extern std::atomic<bool> g_limiter_resolved;
extern FrameLimiter* g_limiter;  // written once, before g_limiter_resolved
FrameLimiter* resolve_frame_limiter() noexcept;
}  // namespace detail

// The limiter of this process, or nullptr when the options ask for none.
// Inline: with no limiter, a present pays one load and one branch for it.
inline FrameLimiter* process_frame_limiter() noexcept {
    if (detail::g_limiter_resolved.load(std::memory_order_acquire)) return detail::g_limiter;
    return detail::resolve_frame_limiter();
}

}  // namespace velmora::probe
