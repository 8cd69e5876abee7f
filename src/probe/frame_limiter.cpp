#include "probe/frame_limiter.hpp"

#include <errno.h>
#include <time.h>

#include <algorithm>
#include <new>

#include "probe/probe_options.hpp"

namespace velmora::probe {
namespace {

std::uint64_t monotonic_now() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

void monotonic_sleep_until(std::uint64_t t_ns) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(t_ns / 1000000000ull);
    ts.tv_nsec = static_cast<long>(t_ns % 1000000000ull);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace

FrameLimiter::FrameLimiter(double fps, NowFn now, SleepUntilFn sleep_until) noexcept
    : _period_ns(static_cast<std::uint64_t>(1e9 / fps + 0.5)),
      _now(now ? now : &monotonic_now),
      _sleep_until(sleep_until ? sleep_until : &monotonic_sleep_until) {}

std::uint64_t FrameLimiter::wait() noexcept {
    std::lock_guard g(_lock);
    std::uint64_t now = _now();
    const std::uint64_t deadline = _last_ns + _period_ns;
    if (_last_ns == 0 || now >= deadline) {
        _last_ns = now;
        return now;
    }
    if (deadline - now > _spin_ns) {
        const std::uint64_t wake = deadline - _spin_ns;
        _sleep_until(wake);
        now = _now();
        const std::uint64_t late = now > wake ? now - wake : 0;
        if (2 * late > _spin_ns)
            _spin_ns = std::min(MAX_SPIN_NS, 2 * late);
        else
            _spin_ns = std::max(SPIN_NS, _spin_ns - _spin_ns / 64);
    }
    while (now < deadline) now = _now();
    // The schedule keeps to the deadline, not to the moment the spin ended.
    _last_ns = deadline;
    return now;
}

namespace detail {

std::atomic<bool> g_limiter_resolved{false};
FrameLimiter* g_limiter = nullptr;

FrameLimiter* resolve_frame_limiter() noexcept {
    static FrameLimiter* const limiter = [] {
        const double fps = probe_options().fps_limit;
        // Kept for the life of the process: a present may still come during exit.
        return fps > 0 ? new (std::nothrow) FrameLimiter(fps) : nullptr;
    }();
    g_limiter = limiter;
    g_limiter_resolved.store(true, std::memory_order_release);
    return limiter;
}

}  // namespace detail

}  // namespace velmora::probe
