#include "telemetry/frame_probe_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>
#include <vector>

#include "common/log.hpp"
#include "common/text.hpp"
#include "probe/frame_ring.hpp"

namespace velmora::telemetry {
namespace {

using probe::FRAME_RING_BYTES;
using probe::FRAME_RING_CAPACITY;
using probe::FrameRingHeader;

// A stamp may be a little newer than the clock read at the start of the read.
constexpr std::uint64_t FUTURE_SLACK_NS = 1'000'000'000;
// More frames than any game presents in years (2^40 at 10 000 fps: 3.5 years):
// a count beyond it is not a real ring's.
constexpr std::uint64_t MAX_PLAUSIBLE_COUNT = 1ull << 40;
constexpr std::uint64_t COUNT_AT = offsetof(FrameRingHeader, write_count);
constexpr std::uint64_t STAMPS_AT = sizeof(FrameRingHeader);

// "velmora-frames-<pid>" or "velmora-frames-<pid>-<pid namespace>": decimal
// digits only, a positive 32-bit pid and a non-zero namespace inode.
struct RingName {
    long long pid = 0;
    std::uint64_t pid_namespace = 0;  // 0: the name has none
};

std::optional<std::uint64_t> plain_number(std::string_view digits, std::uint64_t max) {
    if (digits.empty() || digits.size() > 20 || digits.front() == '0') return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size() || v == 0 || v > max) return std::nullopt;
    return v;
}

std::optional<RingName> parse_name(std::string_view name) {
    std::string_view prefix(probe::FRAME_RING_NAME_PREFIX);
    if (name.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view rest = name.substr(prefix.size());
    const auto dash = rest.find('-');
    auto pid = plain_number(rest.substr(0, dash), 0x7fffffffULL);
    if (!pid) return std::nullopt;
    RingName out;
    out.pid = static_cast<long long>(*pid);
    if (dash != std::string_view::npos) {
        auto ns = plain_number(rest.substr(dash + 1), ~0ULL);
        if (!ns) return std::nullopt;
        out.pid_namespace = *ns;
    }
    return out;
}

// The header, copied out of the file (the writer may be live).
struct HeaderCopy {
    std::uint32_t magic, version, header_bytes, capacity;
    std::int32_t pid;
    std::uint32_t api;
    std::uint64_t start_ticks;
    char name[probe::FRAME_RING_NAME_BYTES];
    std::uint64_t pid_namespace;
    std::uint64_t count;
};

std::optional<HeaderCopy> read_header(const platform::SharedObjectFile& file) {
    unsigned char raw[sizeof(FrameRingHeader)];
    if (!file.read_at(0, raw, sizeof raw)) return std::nullopt;
    HeaderCopy h{};
    auto field = [&](auto& to, std::size_t at) { std::memcpy(&to, raw + at, sizeof to); };
    field(h.magic, offsetof(FrameRingHeader, magic));
    field(h.version, offsetof(FrameRingHeader, version));
    field(h.header_bytes, offsetof(FrameRingHeader, header_bytes));
    field(h.capacity, offsetof(FrameRingHeader, capacity));
    field(h.pid, offsetof(FrameRingHeader, pid));
    field(h.api, offsetof(FrameRingHeader, api));
    field(h.start_ticks, offsetof(FrameRingHeader, start_ticks));
    std::memcpy(h.name, raw + offsetof(FrameRingHeader, process_name), sizeof h.name);
    h.name[sizeof h.name - 1] = '\0';
    field(h.pid_namespace, offsetof(FrameRingHeader, pid_namespace));
    field(h.count, COUNT_AT);
    return h;
}

std::optional<std::uint64_t> read_count(const platform::SharedObjectFile& file) {
    std::uint64_t c = 0;
    if (!file.read_at(COUNT_AT, &c, sizeof c)) return std::nullopt;
    return c;
}

// Frames [from, to) of the ring, oldest first: one or two copies (the ring wraps).
bool read_stamps(const platform::SharedObjectFile& file, std::uint64_t from, std::uint64_t to,
                 std::vector<std::uint64_t>& out) {
    out.resize(static_cast<std::size_t>(to - from));
    std::size_t done = 0;
    while (done < out.size()) {
        const std::uint64_t slot = (from + done) % FRAME_RING_CAPACITY;
        const std::size_t n =
            std::min<std::size_t>(out.size() - done, static_cast<std::size_t>(FRAME_RING_CAPACITY - slot));
        if (!file.read_at(STAMPS_AT + slot * 8, out.data() + done, n * 8)) return false;
        done += n;
    }
    return true;
}

// The announcement, checked against its file name.
std::optional<probe::FrameRingAnnouncement> read_announcement(const platform::SharedObjectFile& file,
                                                              const RingName& name) {
    probe::FrameRingAnnouncement a{};
    if (!file.read_at(0, &a, sizeof a)) return std::nullopt;
    const std::uint64_t ns = name.pid_namespace;
    const bool valid = a.magic == probe::FRAME_ANNOUNCEMENT_MAGIC && a.version == probe::FRAME_ANNOUNCEMENT_VERSION &&
                       a.pid == name.pid && a.fd >= 0 && a.fd < probe::FRAME_ANNOUNCEMENT_MAX_FD &&
                       (ns == 0 ? a.pid_namespace == 0 || a.pid_namespace == probe::FRAME_RING_HOST_PID_NAMESPACE
                                : a.pid_namespace == ns);
    if (!valid) return std::nullopt;
    return a;
}

bool same_announcement(const probe::FrameRingAnnouncement& a, const probe::FrameRingAnnouncement& b) {
    return a.pid == b.pid && a.fd == b.fd && a.start_ticks == b.start_ticks && a.pid_namespace == b.pid_namespace;
}

// The ring's header is the one of the process its announcement names.
bool header_valid(const HeaderCopy& h, const probe::FrameRingAnnouncement& a) {
    return h.magic == probe::FRAME_RING_MAGIC && h.version == probe::FRAME_RING_VERSION &&
           h.header_bytes == sizeof(FrameRingHeader) && h.capacity == FRAME_RING_CAPACITY && h.pid == a.pid &&
           h.start_ticks == a.start_ticks && h.pid_namespace == a.pid_namespace;
}

std::string api_name(std::uint32_t api) {
    switch (static_cast<probe::FrameApi>(api)) {
        case probe::FrameApi::VULKAN:
            return "vulkan";
        case probe::FrameApi::GLX:
            return "glx";
        case probe::FrameApi::EGL:
            return "egl";
        case probe::FrameApi::UNKNOWN:
            break;
    }
    return {};
}

bool recent(std::uint64_t stamp, std::uint64_t now) {
    if (stamp == 0 || stamp > now + FUTURE_SLACK_NS) return false;
    return stamp >= now || now - stamp <= FRAME_PROBE_SILENCE_NS;
}

}  // namespace

struct FrameProbeReader::Ring {
    std::uint64_t announcement = 0;  // identity (inode) of the announcement that named the ring
    RingName name;
    probe::FrameRingAnnouncement announced{};
    // The ring; null until it could be opened (its announcement may come
    // before the process is in view, or the kernel may refuse us).
    std::unique_ptr<platform::SharedObjectFile> file;
    // The writer's pid in this reader's numbering (absent: not known here).
    std::optional<long long> pid;
    bool unmappable = false;        // from another namespace, and its writer is out of our view
    bool told_denied = false;       // a ring the kernel keeps from us is logged once
    std::uint64_t next = 0;         // index of the next frame to take
    std::uint64_t last_stamp = 0;   // ns, the last frame taken or skipped (0: none)
    bool fresh = true;              // nothing taken yet: only frames of the last 2 s count
    bool listed = true;             // its announcement still in the folder this read
    bool told_implausible = false;  // its dropped frame times are logged once
    // Observed this read.
    HeaderCopy header{};
    std::uint64_t count = 0;
    std::uint64_t latest = 0;
    bool live = false;
};

FrameProbeReader::FrameProbeReader(FrameProbeOptions options) : _options(std::move(options)) {
    if (!_options.open_ring) {
        const auto owner = _options.owner_uid;
        _options.open_ring = [owner](long long pid, int fd) {
            return platform::open_sealed_descriptor(pid, fd, FRAME_RING_BYTES, owner);
        };
    }
}
FrameProbeReader::~FrameProbeReader() = default;

void FrameProbeReader::take(const platform::SharedObjectEntry& e, bool& walked) {
    auto name = parse_name(e.name);
    if (!name) return;
    auto& slot = _rings[e.name];
    if (!slot || slot->announcement != e.identity) {
        auto file = platform::open_shared_object(_options.folder, e.name, sizeof(probe::FrameRingAnnouncement),
                                                 _options.owner_uid);
        auto announced = file ? read_announcement(*file, *name) : std::nullopt;
        if (!announced) {
            // Not (yet) an announcement: tried again next read from the same
            // listing, as the probe may still be writing it. One of a process
            // that is certainly gone (a file cut short, an older probe's
            // ring) is removed.
            const bool gone = name->pid_namespace == 0 &&
                              _options.pid_namespace == probe::FRAME_RING_HOST_PID_NAMESPACE &&
                              _options.process_exists && !_options.process_exists(name->pid);
            if (gone && _options.remove_ring) _options.remove_ring(_options.folder, e.name, e.identity);
            if (!slot) _rings.erase(e.name);
            return;  // a ring it named before is no longer announced
        }
        if (slot && same_announcement(slot->announced, *announced)) {
            slot->announcement = e.identity;  // rewritten by another program: still the same ring
        } else {
            slot = std::make_unique<Ring>();
            slot->announcement = e.identity;
            slot->name = *name;
            slot->announced = *announced;
            const std::uint64_t ns = announced->pid_namespace;
            if (ns == 0 || ns == _options.pid_namespace || _options.pid_namespace == 0) slot->pid = name->pid;
        }
    }
    Ring& r = *slot;
    // A ring from another pid namespace is mapped through a walk of every
    // process: one walk per read at most, so a folder flooded with such
    // announcements costs no more (the others wait for later reads).
    if (!r.pid && !r.unmappable && !walked && _options.pid_from_namespace) {
        walked = true;
        r.pid = _options.pid_from_namespace(r.announced.pid_namespace, name->pid, r.announced.start_ticks);
        if (!r.pid && _options.pid_namespace == probe::FRAME_RING_HOST_PID_NAMESPACE) {
            // Seen from the host every process is in view: its writer is gone.
            if (_options.remove_ring) _options.remove_ring(_options.folder, e.name, r.announcement);
            _rings.erase(e.name);
            return;
        }
        // Seen from a container of our own, its writer may simply be out of view.
        if (!r.pid) r.unmappable = true;
    }
    if (r.pid && *r.pid == _options.own_pid) {
        _rings.erase(e.name);
        return;
    }
    if (!r.file && r.pid) {
        auto opened = _options.open_ring(*r.pid, r.announced.fd);
        auto header = opened.file ? read_header(*opened.file) : std::nullopt;
        // A descriptor that is not the ring its announcement names (the game
        // closed it, the announcement lies) is tried again next read.
        if (header && header_valid(*header, r.announced)) r.file = std::move(opened.file);
        if (opened.denied && !r.told_denied) {
            r.told_denied = true;
            common::log_warn(
                "frame probe: process {} keeps its descriptors from us (it is not dumpable); its frames "
                "are not read",
                *r.pid);
        }
    }
    r.listed = true;
}

std::optional<FrameProbeMetrics> FrameProbeReader::read() {
    try {
        const std::uint64_t now = _options.now_ns ? _options.now_ns() : platform::monotonic_ns();
        std::string_view prefix(probe::FRAME_RING_NAME_PREFIX);

        // 1. The folder: new announcements read and their rings opened,
        // replaced ones read again. The watch is made before the first
        // listing, so nothing created in between is missed.
        if (!_watch_tried) {
            _watch_tried = true;
            _watch = platform::watch_folder(_options.folder);
        }
        const bool changed = !_watch || _watch->changed();
        if (changed) _listing = platform::list_shared_objects(_options.folder, prefix, FRAME_PROBE_MAX_RINGS);
        for (auto& [name, ring] : _rings) ring->listed = false;
        bool walked = false;
        for (const auto& e : _listing) take(e, walked);

        // 2. Each ring's state. A ring counts while its writer lives and
        // presents, announced or not (another program may remove or spoil an
        // announcement at any time); once its writer is gone only while it is
        // the game being shown, for its last frames. An announcement whose
        // writer is gone goes.
        auto gone = [&](const Ring& r) {
            if (!r.pid) return false;  // out of view: its announcement speaks for it
            if (_options.process_exists && !_options.process_exists(*r.pid)) return true;
            // A pid that now names a later process: checked only while the
            // ring is silent, as a presenting ring has its writer.
            const std::uint64_t started = r.announced.start_ticks;
            if (recent(r.latest, now) || started == 0 || !_options.process_start_ticks) return false;
            auto start = _options.process_start_ticks(*r.pid);
            return start && *start != started;
        };
        for (auto it = _rings.begin(); it != _rings.end();) {
            Ring& r = *it->second;
            const bool shown = it->first == _chosen;
            if (!r.file) {  // not opened (yet): nothing to show
                const bool stale = r.listed && gone(r);
                if (stale && _options.remove_ring) _options.remove_ring(_options.folder, it->first, r.announcement);
                if (stale || !r.listed) {
                    it = _rings.erase(it);
                    continue;
                }
                r.live = false;
                ++it;
                continue;
            }
            auto header = read_header(*r.file);
            if (!header || !header_valid(*header, r.announced) || header->count > MAX_PLAUSIBLE_COUNT) {
                it = _rings.erase(it);
                continue;
            }
            r.header = *header;
            r.count = header->count;
            if (r.count < r.next) {  // counted backwards: not the ring we knew
                r.next = r.count;
                r.last_stamp = 0;
                r.fresh = true;
            }
            std::vector<std::uint64_t> newest;
            r.latest = r.count > 0 && read_stamps(*r.file, r.count - 1, r.count, newest) ? newest[0] : 0;
            bool alive = r.listed;
            if (r.pid) {
                alive = !gone(r);
                // Stale: its writer ended without removing it (killed, crashed).
                if (!alive && r.listed && _options.remove_ring)
                    _options.remove_ring(_options.folder, it->first, r.announcement);
            }
            const bool draining = shown && r.count > r.next;
            r.live = recent(r.latest, now) && (alive || draining);
            if (!r.live && !shown && (!r.listed || !alive)) {
                it = _rings.erase(it);
                continue;
            }
            ++it;
        }

        // 3. The game: foreground, else the one shown last time, else the latest presenter.
        std::optional<long long> fg;
        if (_options.foreground_pid) fg = _options.foreground_pid();
        std::string chosen;
        for (auto& [name, r] : _rings)
            if (r->live && fg && (r->pid == *fg || r->name.pid == *fg)) chosen = name;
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
        // cannot have been reused while it was copied, and when the stamps
        // rise. The system call between the copies orders them.
        Ring& r = *_rings[chosen];
        const std::uint64_t c1 = r.count;
        const std::uint64_t oldest_held = c1 >= FRAME_RING_CAPACITY ? c1 - FRAME_RING_CAPACITY + 1 : 0;
        std::uint64_t from = std::max(r.next, oldest_held);
        std::vector<std::uint64_t> stamps;
        const bool copied = read_stamps(*r.file, from, c1, stamps);
        const auto c2 = copied ? read_count(*r.file) : std::nullopt;
        std::size_t skip = 0;
        if (!c2 || *c2 < c1) {
            skip = stamps.size();  // cut short, or the count went back while we read: trust nothing
        } else {
            const std::uint64_t safe_from = *c2 >= FRAME_RING_CAPACITY ? *c2 - FRAME_RING_CAPACITY + 1 : 0;
            if (safe_from > from)
                skip = static_cast<std::size_t>(std::min<std::uint64_t>(safe_from - from, stamps.size()));
        }

        FrameProbeMetrics out;
        const HeaderCopy& h = r.header;
        std::string name = common::trim(common::printable_text(std::string_view(h.name, std::strlen(h.name))));
        if (!name.empty()) out.process_name = name;
        out.process_pid = r.pid ? *r.pid : r.name.pid;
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
                if (prev != 0) {
                    const double ms = static_cast<double>(s - prev) / 1e6;
                    if (ms < FRAME_TIME_MIN_MS || ms > FRAME_TIME_MAX_MS) {
                        ++out.implausible;
                    } else {
                        out.frame_times_ms.push_back(ms);
                        sum_ms += ms;
                    }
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
            out.implausible = 0;
            sum_ms = 0;
        }
        r.fresh = false;
        if (out.implausible > 0 && !r.told_implausible) {
            r.told_implausible = true;
            common::log_warn("frame probe: ring {} holds frame times outside 0.05 ms .. 10 s; dropped", chosen);
        }
        if (!out.frame_times_ms.empty() && sum_ms > 0) {
            const double mean = sum_ms / static_cast<double>(out.frame_times_ms.size());
            out.frametime_ms = mean;
            out.fps = 1000.0 / mean;
            out.max_frametime_ms = *std::max_element(out.frame_times_ms.begin(), out.frame_times_ms.end());
        }
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace velmora::telemetry
