#include "telemetry/source_worker.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/thread_name.hpp"
#include "common/log.hpp"

namespace velmora::telemetry {

struct SourceWorker::Shared {
    std::mutex lock;
    std::condition_variable wake;
    bool running = false;
    bool done = false;
    std::thread thread;
};

SourceWorker::~SourceWorker() { stop(2.0); }

bool SourceWorker::start(const std::string& name, std::function<double()> step) {
    if (_shared) {
        std::lock_guard<std::mutex> g(_shared->lock);
        if (_shared->running || !_shared->done) return false;
    }
    if (_shared && _shared->thread.joinable()) _shared->thread.join();
    auto shared = std::make_shared<Shared>();
    shared->running = true;
    shared->thread = std::thread([shared, name, step = std::move(step)] {
        platform::set_current_thread_name(name);
        for (;;) {
            {
                std::lock_guard<std::mutex> g(shared->lock);
                if (!shared->running) break;
            }
            double pause = 1.0;
            try {
                pause = step();
            } catch (...) {
                common::log_caught("source_worker start");
                pause = 1.0;
            }
            std::unique_lock<std::mutex> g(shared->lock);
            shared->wake.wait_for(g, std::chrono::duration<double>(pause > 0 ? pause : 0.0),
                                  [&] { return !shared->running; });
            if (!shared->running) break;
        }
        std::lock_guard<std::mutex> g(shared->lock);
        shared->done = true;
        shared->wake.notify_all();
    });
    _shared = std::move(shared);
    return true;
}

void SourceWorker::stop(double timeout_sec) {
    if (!_shared) return;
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
        }
    }
}

bool SourceWorker::running() const {
    if (!_shared) return false;
    std::lock_guard<std::mutex> g(_shared->lock);
    return _shared->running;
}

}  // namespace velmora::telemetry
