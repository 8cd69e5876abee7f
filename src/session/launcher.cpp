#include "session/launcher.hpp"

#include <thread>

#include "common/log.hpp"
#include "platform/thread_name.hpp"

namespace velmora::session {

void ThreadLauncher::start(const std::string& name, std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> g(_state->lock);
        ++_state->running;
    }
    try {
        std::thread([state = _state, name, fn = std::move(fn)] {
            platform::set_current_thread_name(name);
            try {
                fn();
            } catch (...) {
                common::log_caught(name);
            }
            std::lock_guard<std::mutex> g(state->lock);
            if (--state->running == 0) state->idle.notify_all();
        }).detach();
    } catch (...) {
        std::lock_guard<std::mutex> g(_state->lock);
        --_state->running;
        throw;
    }
}

bool ThreadLauncher::wait_idle(std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> g(_state->lock);
    return _state->idle.wait_for(g, deadline, [this] { return _state->running == 0; });
}

std::size_t ThreadLauncher::running() const {
    std::lock_guard<std::mutex> g(_state->lock);
    return _state->running;
}

std::shared_ptr<Launcher> shared_thread_launcher() {
    static const std::shared_ptr<Launcher> launcher = std::make_shared<ThreadLauncher>();
    return launcher;
}

}  // namespace velmora::session
