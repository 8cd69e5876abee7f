#include "common/clock.hpp"

namespace velmora::common {
namespace {
class SystemClock final : public Clock {
public:
    double wall() const override {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
    double monotonic() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
};
}  // namespace

// Never destroyed: a poll thread may still wait on it when the process ends
// through exit() (Qt and Xlib end it so when the X connection breaks), after
// the static destructors have run.
const Clock& system_clock() {
    static const SystemClock& clock = *new SystemClock;
    return clock;
}

void Clock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, double due,
                       const std::function<bool()>& done) const {
    while (!done()) {
        const double left = due - monotonic();
        if (left <= 0) return;
        wake.wait_for(lock, std::chrono::duration<double>(left), done);
    }
}

void ManualClock::advance(double seconds) {
    _wall.store(_wall.load() + seconds);
    _mono.store(_mono.load() + seconds);
    std::lock_guard<std::mutex> g(_waiters_lock);
    for (auto* w : _waiters) w->notify_all();
}

void ManualClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, double due,
                             const std::function<bool()>& done) const {
    {
        std::lock_guard<std::mutex> g(_waiters_lock);
        _waiters.push_back(&wake);
    }
    // The notify of an advance may fall between the check and the wait (it
    // cannot hold the waiter's lock); a short slice bounds that lost wake-up.
    constexpr std::chrono::milliseconds SLICE{10};
    while (!done() && monotonic() < due) wake.wait_for(lock, SLICE);
    std::lock_guard<std::mutex> g(_waiters_lock);
    std::erase(_waiters, &wake);
}

}  // namespace velmora::common
