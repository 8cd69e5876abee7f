#pragma once
// Timers and hand-overs to the thread that owns the session (the UI thread in
// the window). The window gives its event loop's timers; tests give a
// scheduler whose time moves only when told.
#include <functional>

namespace velmora::session {

class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Runs fn on the owning thread after delay_ms; only the owning thread calls this.
    virtual void call_later(int delay_ms, std::function<void()> fn) = 0;
    // Runs fn on the owning thread soon; any thread may call this.
    virtual void post(std::function<void()> fn) = 0;
};

}  // namespace velmora::session
