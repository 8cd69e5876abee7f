#pragma once
// The one way work leaves the UI thread: every page, dialog and the session
// controller start their background jobs here, each on a named thread. Tests
// hand in a launcher that keeps the jobs until the test runs them.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace velmora::session {

class Launcher {
public:
    virtual ~Launcher() = default;
    // Starts fn on a new background thread with that name; may throw
    // std::system_error when no thread can be made. An exception out of fn is
    // logged with the name and goes no further.
    virtual void start(const std::string& name, std::function<void()> fn) = 0;
    // Waits until no job runs or the deadline passes; true when none runs.
    virtual bool wait_idle(std::chrono::milliseconds deadline) = 0;
};

// The real launcher: one detached thread per job, counted, so that closing
// can wait for the running ones with one deadline; a job still running then
// never keeps the process alive.
class ThreadLauncher final : public Launcher {
public:
    void start(const std::string& name, std::function<void()> fn) override;
    bool wait_idle(std::chrono::milliseconds deadline) override;
    std::size_t running() const;

private:
    struct State {
        mutable std::mutex lock;
        std::condition_variable idle;
        std::size_t running = 0;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

// The program's one ThreadLauncher, for the parts that are not handed another.
std::shared_ptr<Launcher> shared_thread_launcher();

}  // namespace velmora::session
