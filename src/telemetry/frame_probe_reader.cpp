#include "telemetry/frame_probe_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>
#include <vector>

#include "common/text.hpp"
#include "probe/frame_ring.hpp"

namespace velmora::telemetry {
namespace {

using probe::FRAME_RING_BYTES;
using probe::FRAME_RING_CAPACITY;
using probe::FrameRing;
using probe::FrameRingHeader;

// A stamp may be a little newer than the clock read at the start of the read.
constexpr std::uint64_t FUTURE_SLACK_NS = 1'000'000'000;
// More frames than any game presents in years (2^40 at 10 000 fps: 3.5 years):
// a count beyond it is not a real ring's.
constexpr std::uint64_t MAX_PLAUSIBLE_COUNT = 1ull << 40;

const FrameRing& ring_at(const platform::SharedObjectView& view) {
    return *static_cast<const FrameRing*>(view.data());
}

// Pid from "velmora-frames-<pid>": decimal digits only, a positive 32-bit value.
std::optional<long long> pid_of_name(std::string_view name) {
    std::string_view prefix(probe::FRAME_RING_NAME_PREFIX + 1);  // without the leading '/'
    if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view digits = name.substr(prefix.size());
    if (digits.empty() || digits.size() > 10 || digits.front() == '0') return std::nullopt;
    long long pid = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0 || pid > 0x7fffffffLL)
        return std::nullopt;
    return pid;
}

// The fixed part of the header, copied out (the writer may be live).
struct HeaderCopy {
    std::uint32_t magic, version, header_bytes, capacity;
    std::int32_t pid;
    std::uint32_t api;
    char name[probe::FRAME_RING_NAME_BYTES];
};

HeaderCopy copy_header(const FrameRing& ring) {
    HeaderCopy h{};
    const volatile FrameRingHeader& src = ring.header;
    h.magic = src.magic;
    h.version = src.version;
    h.header_bytes = src.header_bytes;
    h.capacity = src.capacity;
    h.pid = src.pid;
    h.api = src.api;
    for (std::size_t i = 0; i < sizeof h.name; ++i) h.name[i] = src.process_name[i];
    h.name[sizeof h.name - 1] = '\0';
    return h;
}

bool header_valid(const HeaderCopy& h, long long name_pid) {
    return h.magic == probe::FRAME_RING_MAGIC && h.version == probe::FRAME_RING_VERSION &&
           h.header_bytes == sizeof(FrameRingHeader) && h.capacity == FRAME_RING_CAPACITY && h.pid == name_pid;
}

std::string api_name(std::uint32_t api) {
    switch (static_cast<probe::FrameApi>(api)) {
        case probe::FrameApi::VULKAN: return "vulkan";
        case probe::FrameApi::GLX: return "glx";
        case probe::FrameApi::EGL: return "egl";
        case probe::FrameApi::UNKNOWN: break;
    }
    return {};
}

bool recent(std::uint64_t stamp, std::uint64_t now) {
    if (stamp == 0 || stamp > now + FUTURE_SLACK_NS) return false;
    return stamp >= now || now - stamp <= FRAME_PROBE_SILENCE_NS;
}

}  // namespace

struct FrameProbeReader::Ring {
    std::unique_ptr<platform::SharedObjectView> view;
    long long pid = 0;
    std::uint64_t next = 0;        // index of the next frame to take
    std::uint64_t last_stamp = 0;  // ns, the last frame taken or skipped (0: none)
    bool fresh = true;             // nothing taken yet: only frames of the last 2 s count
    bool listed = true;            // still in the folder this read
    // Observed this read.
    std::uint64_t count = 0;
    std::uint64_t latest = 0;
    bool live = false;
};

FrameProbeReader::FrameProbeReader(FrameProbeOptions options) : _options(std::move(options)) {}
FrameProbeReader::~FrameProbeReader() = default;

std::optional<FrameProbeMetrics> FrameProbeReader::read() {
    try {
        const std::uint64_t now = _options.now_ns ? _options.now_ns() : platform::monotonic_ns();
        std::string_view prefix(probe::FRAME_RING_NAME_PREFIX + 1);

        // 1. The folder: new rings opened and checked, replaced ones reopened.
        // The watch is made before the first listing, so nothing created in
        // between is missed.
        if (!_watch_tried) {
            _watch_tried = true;
            _watch = platform::watch_folder(_options.folder);
        }
        const bool changed = !_watch || _watch->changed();
        if (changed) _listing = platform::list_shared_objects(_options.folder, prefix, FRAME_PROBE_MAX_RINGS);
        for (auto& [name, ring] : _rings) ring->listed = false;
        for (const auto& e : _listing) {
            auto pid = pid_of_name(e.name);
            if (!pid || *pid == _options.own_pid) continue;
            auto& slot = _rings[e.name];
            if (slot && slot->view->identity() != e.identity) slot.reset();
            if (!slot) {
                auto view = platform::open_shared_object(_options.folder, e.name, FRAME_RING_BYTES, _options.owner_uid);
                if (!view || view->size() != FRAME_RING_BYTES || !header_valid(copy_header(ring_at(*view)), *pid)) {
                    // Tried again next read from the same listing: the probe
                    // may still be sizing it and writing its header.
                    _rings.erase(e.name);
                    continue;
                }
                slot = std::make_unique<Ring>();
                slot->view = std::move(view);
                slot->pid = *pid;
            }
            slot->listed = true;
        }

        // 2. Each ring's state; a vanished ring stays only while it is the game
        // being shown, for its last frames.
        for (auto it = _rings.begin(); it != _rings.end();) {
            Ring& r = *it->second;
            const bool keep = (r.listed || it->first == _chosen) && r.view->intact() &&
                              header_valid(copy_header(ring_at(*r.view)), r.pid);
            if (!keep) {
                it = _rings.erase(it);
                continue;
            }
            const FrameRing& ring = ring_at(*r.view);
            r.count = ring.header.write_count.load(std::memory_order_acquire);
            if (r.count > MAX_PLAUSIBLE_COUNT) {
                it = _rings.erase(it);
                continue;
            }
            if (r.count < r.next) {  // counted backwards: not the ring we knew
                r.next = r.count;
                r.last_stamp = 0;
                r.fresh = true;
            }
            r.latest = r.count > 0
                           ? ring.stamps_ns[(r.count - 1) % FRAME_RING_CAPACITY].load(std::memory_order_acquire)
                           : 0;
            const bool alive = r.listed && (!_options.process_exists || _options.process_exists(r.pid));
            const bool draining = it->first == _chosen && r.count > r.next;
            r.live = recent(r.latest, now) && (alive || draining);
            ++it;
        }

        // 3. The game: foreground, else the one shown last time, else the latest presenter.
        std::optional<long long> fg;
        if (_options.foreground_pid) fg = _options.foreground_pid();
        std::string chosen;
        for (auto& [name, r] : _rings)
            if (r->live && fg && r->pid == *fg) chosen = name;
        if (chosen.empty()) {
            auto last = _rings.find(_chosen);
            if (last != _rings.end() && last->second->live) chosen = _chosen;
        }
        if (chosen.empty()) {
            std::uint64_t best = 0;
            for (auto& [name, r] : _rings)
                if (r->live && r->latest > best) {
                    best = r->latest;
                    chosen = name;
                }
        }

        // Rings not shown skip their frames, so a later switch starts from now.
        for (auto& [name, r] : _rings) {
            if (name == chosen) continue;
            if (r->count > r->next) {
                r->next = r->count;
                if (recent(r->latest, now) && r->latest > r->last_stamp) r->last_stamp = r->latest;
                r->fresh = false;
            }
        }
        _chosen = chosen;
        if (chosen.empty()) return std::nullopt;

        // 4. The chosen ring's new frames. A frame counts only when its slot
        // cannot have been reused while it was copied, and when the stamps rise.
        Ring& r = *_rings[chosen];
        const FrameRing& ring = ring_at(*r.view);
        const std::uint64_t c1 = r.count;
        const std::uint64_t oldest_held = c1 >= FRAME_RING_CAPACITY ? c1 - FRAME_RING_CAPACITY + 1 : 0;
        std::uint64_t from = std::max(r.next, oldest_held);
        std::vector<std::uint64_t> stamps;
        stamps.reserve(static_cast<std::size_t>(c1 - from));
        for (std::uint64_t i = from; i < c1; ++i)
            stamps.push_back(ring.stamps_ns[i % FRAME_RING_CAPACITY].load(std::memory_order_acquire));
        const std::uint64_t c2 = ring.header.write_count.load(std::memory_order_acquire);
        const std::uint64_t safe_from = c2 >= FRAME_RING_CAPACITY ? c2 - FRAME_RING_CAPACITY + 1 : 0;
        std::size_t skip = 0;
        if (c2 >= c1 && safe_from > from) skip = static_cast<std::size_t>(std::min<std::uint64_t>(safe_from - from, stamps.size()));
        if (c2 < c1) skip = stamps.size();  // the count went back while we read: trust nothing

        FrameProbeMetrics out;
        const HeaderCopy h = copy_header(ring);
        std::string name = common::trim(common::repair_utf8(std::string_view(h.name, std::strlen(h.name))));
        if (!name.empty()) out.process_name = name;
        out.process_pid = r.pid;
        out.api = api_name(h.api);

        // Stamps must rise all the way to the newest one: a stamp that does not
        // (a reused slot, a forged or cleared one) makes the whole batch suspect.
        std::uint64_t prev = r.fresh ? 0 : r.last_stamp;
        double sum_ms = 0;
        bool consistent = true;
        for (std::size_t i = skip; i < stamps.size(); ++i) {
            const std::uint64_t s = stamps[i];
            if (s <= prev || s > now + FUTURE_SLACK_NS) {
                consistent = false;
                break;
            }
            if (recent(s, now)) {
                ++out.frames;
                if (prev != 0 && recent(prev, now) && s - prev <= FRAME_PROBE_SILENCE_NS) {
                    const double ms = static_cast<double>(s - prev) / 1e6;
                    out.frame_times_ms.push_back(ms);
                    sum_ms += ms;
                }
            }
            prev = s;
        }
        r.next = c1;
        if (consistent) {
            if (prev > r.last_stamp) r.last_stamp = prev;
        } else {
            out.frames = 0;
            out.frame_times_ms.clear();
            sum_ms = 0;
        }
        r.fresh = false;
        if (!out.frame_times_ms.empty() && sum_ms > 0) {
            const double mean = sum_ms / static_cast<double>(out.frame_times_ms.size());
            out.frametime_ms = mean;
            out.fps = 1000.0 / mean;
        }
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace velmora::telemetry
