#pragma once
// Time sources. Behaviour that depends on time (cooldowns, caches, back-offs)
// takes a Clock so that tests move time by hand instead of sleeping.
#include <atomic>
#include <chrono>

namespace velmora::common {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since the Unix epoch (wall clock, may jump).
    virtual double wall() const = 0;
    // Seconds on a steady clock with an arbitrary origin (never goes back).
    virtual double monotonic() const = 0;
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
    void advance(double seconds) {
        _wall.store(_wall.load() + seconds);
        _mono.store(_mono.load() + seconds);
    }
    void set_wall(double t) { _wall.store(t); }

private:
    std::atomic<double> _wall;
    std::atomic<double> _mono;
};

}  // namespace velmora::common
