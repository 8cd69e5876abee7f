#pragma once
// Time sources. Behaviour that depends on time (cooldowns, caches, back-offs)
// takes a Clock so that tests move time by hand instead of sleeping.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace velmora::common {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since the Unix epoch (wall clock, may jump).
    virtual double wall() const = 0;
    // Seconds on a steady clock with an arbitrary origin (never goes back).
    virtual double monotonic() const = 0;
    // With `lock` held: waits on `wake` until monotonic() reaches `due` (s) or
    // `done()` holds; whoever makes `done()` true notifies `wake`. The real
    // clock sleeps for the time left; a manual clock wakes when moved.
    virtual void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, double due,
                            const std::function<bool()>& done) const;
};

// The real clocks of this machine.
const Clock& system_clock();

// A clock that only moves when told to; for tests and simulations.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double wall_start = 1'700'000'000.0, double mono_start = 1000.0)
        : _wall(wall_start), _mono(mono_start) {}
    double wall() const override { return _wall.load(); }
    double monotonic() const override { return _mono.load(); }
    // Moves both clocks and wakes every wait_until on this clock.
    void advance(double seconds);
    void set_wall(double t) { _wall.store(t); }
    void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, double due,
                    const std::function<bool()>& done) const override;

private:
    std::atomic<double> _wall;
    std::atomic<double> _mono;
    mutable std::mutex _waiters_lock;
    mutable std::vector<std::condition_variable*> _waiters;
};

}  // namespace velmora::common
