#include "platform/poll_loop.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/log.hpp"
#include "platform/thread_name.hpp"

namespace velmora::platform {

struct PollLoop::Shared {
    mutable std::mutex lock;
    mutable std::condition_variable wake;
    bool running = false;
    bool done = false;
    std::uint64_t steps = 0;
    std::thread thread;
};

PollLoop::~PollLoop() { stop(2.0); }

bool PollLoop::start(const std::string& name, std::function<double()> step) {
    if (_shared) {
        std::lock_guard<std::mutex> g(_shared->lock);
        if (_shared->running || !_shared->done) return false;
    }
    if (_shared && _shared->thread.joinable()) _shared->thread.join();
    auto shared = std::make_shared<Shared>();
    shared->running = true;
    const common::Clock* clock = _clock;
    shared->thread = std::thread([shared, clock, name, step = std::move(step)] {
        set_current_thread_name(name);
        for (;;) {
            {
                std::lock_guard<std::mutex> g(shared->lock);
                if (!shared->running) break;
            }
            double pause = 1.0;
            try {
                pause = step();
            } catch (...) {
                common::log_caught(name);
                pause = 1.0;
            }
            std::unique_lock<std::mutex> g(shared->lock);
            ++shared->steps;
            shared->wake.notify_all();
            const double due = clock->monotonic() + (pause > 0 ? pause : 0.0);
            clock->wait_until(g, shared->wake, due, [&] { return !shared->running; });
            if (!shared->running) break;
        }
        std::lock_guard<std::mutex> g(shared->lock);
        shared->done = true;
        shared->wake.notify_all();
    });
    _shared = std::move(shared);
    return true;
}

bool PollLoop::stop(double timeout_sec) {
    if (!_shared) return true;
    bool finished = false;
    {
        std::unique_lock<std::mutex> g(_shared->lock);
        _shared->running = false;
        _shared->wake.notify_all();
        finished = _shared->wake.wait_for(g, std::chrono::duration<double>(timeout_sec), [&] { return _shared->done; });
    }
    if (_shared->thread.joinable()) {
        if (finished) {
            _shared->thread.join();
        } else {
            _shared->thread.detach();
            _shared.reset();  // the thread keeps its own reference until it ends
            return false;
        }
    }
    return true;
}

bool PollLoop::running() const {
    if (!_shared) return false;
    std::lock_guard<std::mutex> g(_shared->lock);
    return _shared->running;
}

std::uint64_t PollLoop::steps() const {
    if (!_shared) return 0;
    std::lock_guard<std::mutex> g(_shared->lock);
    return _shared->steps;
}

bool PollLoop::wait_for_steps(std::uint64_t n, std::chrono::milliseconds limit) const {
    if (!_shared) return n == 0;
    std::unique_lock<std::mutex> g(_shared->lock);
    _shared->wake.wait_for(g, limit, [&] { return _shared->steps >= n || _shared->done; });
    return _shared->steps >= n;
}

}  // namespace velmora::platform
