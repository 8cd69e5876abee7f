#include "probe/overlay_hud.hpp"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>

#include "probe/hud_state_read.hpp"

namespace velmora::probe {
namespace {

class HudReader {
public:
    void start() {
        std::lock_guard g(_life);
        if (_thread.joinable()) return;
        _stop = false;
        try {
            _thread = std::thread([this] { run(); });
        } catch (...) {
            std::fputs("velmora: overlay: no thread for the sensor figures; showing frame figures only\n", stderr);
        }
    }
    void stop() {
        std::unique_lock g(_life);
        if (!_thread.joinable()) return;
        _stop = true;
        _wake.notify_all();
        g.unlock();
        _thread.join();
    }
    // A forked child has no thread, only the parent's bookkeeping of it.
    void forget_after_fork() {
        new (&_life) std::mutex;
        new (&_copy_lock) std::mutex;
        new (&_thread) std::thread;  // the parent's handle names no thread here
    }
    // The latest copy, or the previous one while the thread is replacing it.
    void latest(HudSnapshot& out) {
        if (!_copy_lock.try_lock()) return;
        out = _copy;
        _copy_lock.unlock();
    }

private:
    void run() {
        char path[128];
        hud_state_path(path, sizeof path);
        std::unique_lock g(_life);
        while (!_stop) {
            g.unlock();
            auto s = read_hud_state(path);
            {
                std::lock_guard c(_copy_lock);
                _copy.valid = s.has_value();
                if (s) _copy.state = *s;
            }
            g.lock();
            _wake.wait_for(g, std::chrono::milliseconds(250), [this] { return _stop; });
        }
    }
    std::mutex _life;
    std::condition_variable _wake;
    bool _stop = false;
    std::thread _thread;
    std::mutex _copy_lock;
    HudSnapshot _copy;
};

HudReader& hud_reader() {
    static auto* r = new HudReader;  // never destroyed: presents may come during exit
    return *r;
}

// The library may be unloaded (the loader closes layers with their instance):
// its thread must be gone before its code is.
__attribute__((destructor)) void stop_hud_reader() { hud_reader().stop(); }

// After a fork only the calling thread exists; the reader's thread does not.
__attribute__((constructor)) void register_hud_fork_handler() {
    ::pthread_atfork(nullptr, nullptr, [] { hud_reader().forget_after_fork(); });
}

}  // namespace

void start_hud_reader() noexcept { hud_reader().start(); }

void latest_hud(HudSnapshot& out) noexcept { hud_reader().latest(out); }

HudView hud_view(const HudSnapshot& snapshot, std::uint64_t now_ns) noexcept {
    HudView v;
    const HudState& hs = snapshot.state;
    const bool fresh =
        snapshot.valid && now_ns >= hs.published_ns && now_ns - hs.published_ns <= HUD_SENSORS_MAX_AGE_NS;
    v.hidden = fresh && (hs.flags & HUD_FLAG_HIDDEN);
    v.light = snapshot.valid && (hs.flags & HUD_FLAG_LIGHT_PALETTE);
    if (fresh) {
        v.sensors.flags = hs.flags;
        v.sensors.cpu_temp_c = hs.cpu_temp_c;
        v.sensors.cpu_load_pct = hs.cpu_load_pct;
        v.sensors.gpu_temp_c = hs.gpu_temp_c;
        v.sensors.gpu_load_pct = hs.gpu_load_pct;
    }
    return v;
}

}  // namespace velmora::probe
