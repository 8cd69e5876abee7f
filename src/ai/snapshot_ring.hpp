#pragma once
// Fixed ring of the most recent snapshots shared by both detectors. Slots are
// reused in place, so once every slot has held a snapshot a push copies into
// existing string capacity instead of allocating.
#include <array>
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

private:
    std::array<telemetry::HardwareSnapshot, N> _slots{};
    std::size_t _head = 0;
    std::size_t _size = 0;
};

}  // namespace velmora::ai
