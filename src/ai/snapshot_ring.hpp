#pragma once
// Fixed ring of the most recent snapshots shared by both detectors, and the
// time window over it that both use (pruning by age, the sample nearest a
// moment, the samples of a span); the detectors keep only their rules. Slots
// are reused in place, so once every slot has held a snapshot a push copies
// into existing string capacity instead of allocating.
#include <array>
#include <cmath>
#include <cstddef>

#include "telemetry/snapshot.hpp"

namespace velmora::ai {

template <std::size_t N>
class SnapshotRing {
public:
    static constexpr std::size_t capacity = N;

    std::size_t size() const { return _size; }
    bool empty() const { return _size == 0; }

    // Oldest first: index 0 is the oldest entry.
    const telemetry::HardwareSnapshot& operator[](std::size_t i) const { return _slots[(_head + i) % N]; }
    const telemetry::HardwareSnapshot& front() const { return _slots[_head]; }

    // Appending to a full ring drops the oldest entry.
    void push_back(const telemetry::HardwareSnapshot& snap) {
        if (_size == N) {
            _slots[_head] = snap;
            _head = (_head + 1) % N;
            return;
        }
        _slots[(_head + _size) % N] = snap;
        ++_size;
    }

    void pop_front() {
        if (_size == 0) return;
        _head = (_head + 1) % N;
        --_size;
    }

    // Appends `snap` and drops the entries more than `keep_sec` (s) older than it.
    void push_and_prune(const telemetry::HardwareSnapshot& snap, double keep_sec) {
        push_back(snap);
        const double oldest_kept = snap.timestamp - keep_sec;
        while (!empty() && front().timestamp < oldest_kept) pop_front();
    }

    // The entry nearest in time to `target_ts` (s) among those `usable`
    // accepts, the oldest of equally near ones; null when none lies within
    // `limit_sec` (s).
    template <typename Usable>
    const telemetry::HardwareSnapshot* nearest(double target_ts, double limit_sec, Usable usable) const {
        const telemetry::HardwareSnapshot* best = nullptr;
        double best_dist = 0.0;
        for (std::size_t i = 0; i < _size; ++i) {
            const telemetry::HardwareSnapshot& s = (*this)[i];
            if (!usable(s)) continue;
            const double dist = std::fabs(s.timestamp - target_ts);
            if (!std::isfinite(dist)) continue;
            if (best == nullptr || dist < best_dist) {
                best = &s;
                best_dist = dist;
            }
        }
        if (best == nullptr || best_dist > limit_sec) return nullptr;
        return best;
    }

    // Calls `visit` with each entry whose time lies in [t0, t1] (s), oldest first.
    template <typename Visit>
    void for_each_between(double t0, double t1, Visit visit) const {
        for (std::size_t i = 0; i < _size; ++i) {
            const telemetry::HardwareSnapshot& s = (*this)[i];
            if (s.timestamp < t0 || s.timestamp > t1) continue;
            visit(s);
        }
    }

private:
    std::array<telemetry::HardwareSnapshot, N> _slots{};
    std::size_t _head = 0;
    std::size_t _size = 0;
};

}  // namespace velmora::ai
