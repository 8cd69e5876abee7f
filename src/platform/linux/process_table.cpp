// Processes from /proc and the foreground window from X11 EWMH.
#include "platform/process_table.hpp"
#include "platform/linux/proc_process_table.hpp"
#include "platform/linux/kept_file.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace velmora::platform {
namespace {

// Reads the start of a small /proc file relative to an open /proc folder in
// one read (procfs hands a stat file over whole; of cmdline only argv[0] is
// needed); empty on error (the process may have exited since the listing).
std::string_view read_file_at(int dirfd, const char* rel, char* buf, std::size_t size) {
    int fd = ::openat(dirfd, rel, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    ssize_t n;
    do {
        n = ::read(fd, buf, size);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n > 0 ? std::string_view(buf, static_cast<std::size_t>(n)) : std::string_view();
}

std::optional<long long> pid_of(const char* name) {
    long long pid = 0;
    const char* end = name + std::char_traits<char>::length(name);
    auto [p, ec] = std::from_chars(name, end, pid);
    if (ec != std::errc() || p != end || pid <= 0) return std::nullopt;
    return pid;
}

int x_error_ignored(Display*, XErrorEvent*) { return 0; }
// Only reports: what follows a lost connection is each display's exit
// handler (ours gives the connection up; any other display keeps exit()).
int x_io_error_reported(Display*) { return 0; }

// The executable name, and whether it came from argv[0] (else from comm).
std::pair<std::string, bool> name_of(std::string_view cmdline, std::string_view comm) {
    auto argv0 = cmdline.substr(0, cmdline.find('\0'));
    auto slash = argv0.find_last_of("/\\");
    auto base = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
    while (!base.empty() && (base.back() == ' ' || base.back() == '\n')) base.remove_suffix(1);
    // comm is the kernel's copy of the executable name (at most 15 bytes); an
    // argv[0] that does not start with it was rewritten as a status title.
    if (!base.empty() && (comm.empty() || base.substr(0, comm.size()) == comm)) return {std::string(base), true};
    return {std::string(comm), false};
}

class ProcTable final : public ProcessTable {
public:
    ProcTable(ProcessRoots roots, std::optional<std::string> display)
        : _roots(std::move(roots)), _display(std::move(display)) {
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY && files.rlim_cur > 512)
            _kept_budget = static_cast<std::size_t>(files.rlim_cur / 2 - 128);
        else if (files.rlim_cur == RLIM_INFINITY)
            _kept_budget = 1 << 16;
        long tck = ::sysconf(_SC_CLK_TCK);
        _clk_tck = tck > 0 ? static_cast<std::uint64_t>(tck) : 100;
    }

    std::vector<ProcessEntry> list_processes() override {
        std::vector<ProcessEntry> out;
        for (auto& e : walk()) out.push_back({e.pid, std::move(e.name)});
        return out;
    }

    std::optional<std::string> process_name(long long pid) override {
        if (pid <= 0) return std::nullopt;
        int dirfd = ::open(_roots.proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirfd < 0) return std::nullopt;
        std::optional<std::string> name;
        auto entry = read_entry(dirfd, std::to_string(pid));
        if (entry && !entry->first.empty()) name = std::move(entry->first);
        ::close(dirfd);
        return name;
    }

    std::vector<ProcessCpuTime> sample_cpu_times(
        const std::function<bool(long long, std::string_view)>& want) override {
        std::vector<ProcessCpuTime> out;
        for (auto& e : walk()) {
            if (!e.stat || e.stat->kernel_thread || !want(e.pid, e.name)) continue;
            out.push_back({e.pid, std::move(e.name), to_100ns(e.stat->cpu_ticks)});
        }
        return out;
    }

    std::vector<ProcessSnapshotEntry> snapshot(
        const std::function<bool(long long, std::string_view)>& want_cpu) override {
        std::vector<ProcessSnapshotEntry> out;
        auto walked = walk();
        out.reserve(walked.size());
        for (auto& e : walked) {
            std::optional<std::uint64_t> t100;
            std::optional<std::int64_t> read_at;
            if (e.stat && !e.stat->kernel_thread && want_cpu(e.pid, e.name)) {
                t100 = to_100ns(e.stat->cpu_ticks);
                read_at = e.read_at;
            }
            out.push_back({e.pid, std::move(e.name), t100, read_at});
        }
        return out;
    }

    // Each share's stat files through the descriptors the walks keep; a
    // process that is no longer the one of the listing (its start time or
    // comm changed: a reused pid, an exec) is left to the next walk.
    void read_ahead(std::size_t part, std::size_t parts, std::int64_t stamp) override {
        if (parts == 0) return;
        std::lock_guard guard(_names_lock);
        char buf[4096];
        // Through the last walk's list of entries, so the other shares'
        // entries are not touched at all.
        for (auto [pid, entry] : _walked) {
            if (static_cast<std::size_t>(pid) % parts != part % parts) continue;
            KnownName& known = *entry;
            if (!known.stat.valid()) continue;
            known.ahead_ticks.reset();
            auto text = known.stat.read(buf, sizeof buf);
            if (text.empty()) {
                release(known.stat);  // gone: the next walk finds out
                continue;
            }
            auto stat = parse_proc_stat(text);
            if (!stat || stat->start_ticks != known.start_ticks || stat->comm != known.comm) continue;
            known.ahead_ticks = stat->cpu_ticks;
            known.ahead_stamp = stamp;
            known.ahead_walk = _walk_generation;
        }
    }

    // /proc/<pid>/stat is there until the parent has reaped the process; a
    // process that has ended and is only waiting for that (a zombie, state
    // Z or X) runs no more.
    bool is_running(long long pid) override {
        if (pid <= 0) return false;
        char buf[512];
        auto text = linux_detail::KeptFile(_roots.proc / std::to_string(pid) / "stat").read(buf, sizeof buf);
        auto close = text.rfind(')');
        if (close == std::string_view::npos || close + 2 >= text.size()) return false;
        const char state = text[close + 2];
        return state != 'Z' && state != 'X';
    }

    std::optional<long long> foreground_pid() override {
        std::lock_guard guard(_x_lock);
        // The environment is read once (a search of every variable on each
        // poll otherwise); this program never changes its own DISPLAY.
        if (!_display) {
            const char* env = std::getenv("DISPLAY");
            _display = env ? env : "";
        }
        const char* name = _display->c_str();
        if (!name || !*name) return std::nullopt;
        static std::once_flag handler_once;
        // A window that closes between our two requests must not end the
        // program through Xlib's default error handler.
        std::call_once(handler_once, [] {
            XSetErrorHandler(x_error_ignored);
            XSetIOErrorHandler(x_io_error_reported);
        });
        // A display that cannot be reached (a remote one may take a TCP
        // timeout) is not tried again on every poll.
        // One connection for every call, made again only once it broke: each
        // new client costs the server a connection setup, and the last one
        // closing makes a quiet server reset (and run xkbcomp again).
        if (_x && _x_broken) drop_x();
        if (!_x) {
            auto now = std::chrono::steady_clock::now();
            if (now < _x_retry_at) return std::nullopt;
            Display* d = XOpenDisplay(name);
            if (!d) {
                _x_retry_at = now + std::chrono::seconds(5);
                return std::nullopt;
            }
            // A server that goes away must not end this program (Xlib's
            // default answer to a lost connection is exit()).
            XSetIOErrorExitHandler(d, x_connection_lost, &_x_broken);
            _x = d;
            _x_broken = false;
            _x_active = XInternAtom(d, "_NET_ACTIVE_WINDOW", True);
            _x_wm_pid = XInternAtom(d, "_NET_WM_PID", True);
        }
        Display* d = _x;
        std::optional<long long> result;
        // A window manager started after the connection: its atoms appear later.
        if (_x_active == None) _x_active = XInternAtom(d, "_NET_ACTIVE_WINDOW", True);
        if (_x_wm_pid == None && !_x_broken) _x_wm_pid = XInternAtom(d, "_NET_WM_PID", True);
        if (_x_active != None && _x_wm_pid != None && !_x_broken) {
            if (auto window = property_long(d, DefaultRootWindow(d), _x_active, XA_WINDOW);
                window && *window != 0 && !_x_broken) {
                auto pid = property_long(d, static_cast<Window>(*window), _x_wm_pid, XA_CARDINAL);
                if (pid && *pid > 0 && !_x_broken) result = static_cast<long long>(*pid);
            }
        }
        if (_x_broken) {
            drop_x();
            return std::nullopt;
        }
        return result;
    }

    ~ProcTable() override {
        std::lock_guard guard(_x_lock);
        if (_x) XCloseDisplay(_x);
    }

private:
    // Called by Xlib once the connection is lost, instead of exit(): the
    // display is marked broken and given up by the caller.
    static void x_connection_lost(Display*, void* broken) { *static_cast<bool*>(broken) = true; }

    // Closing a broken connection only frees it: Xlib sends nothing to a
    // display marked lost, and our handlers keep it from exiting.
    void drop_x() {
        if (_x) XCloseDisplay(_x);
        _x = nullptr;
        _x_broken = false;
        _x_active = None;
        _x_wm_pid = None;
        _x_retry_at = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    }

    // clock ticks → 100 ns units
    std::uint64_t to_100ns(std::uint64_t ticks) const {
        return ticks / _clk_tck * 10'000'000ULL + ticks % _clk_tck * 10'000'000ULL / _clk_tck;
    }

    static std::optional<unsigned long> property_long(Display* d, Window w, Atom property, Atom type) {
        Atom actual_type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        int rc = XGetWindowProperty(d, w, property, 0, 1, False, type, &actual_type, &format, &count, &after, &data);
        std::optional<unsigned long> value;
        // Format-32 properties arrive as an array of C long.
        if (rc == Success && data && actual_type == type && format == 32 && count >= 1)
            value = *reinterpret_cast<unsigned long*>(data);
        if (data) XFree(data);
        return value;
    }

    struct KnownName {
        std::uint64_t start_ticks;
        std::string comm;
        std::string name;
        std::uint64_t listed = 0;  // the last walk that saw this process
        // CPU time read ahead since walk `ahead_walk` (clock ticks), with the
        // caller's stamp.
        std::optional<std::uint64_t> ahead_ticks;
        std::int64_t ahead_stamp = 0;
        std::uint64_t ahead_walk = 0;
        // Its stat file kept open: the next walks pread it (procfs makes the
        // content anew at offset 0) instead of open + read + close, about a
        // third of the cost. A read fails with ESRCH once the process is gone,
        // so a reused pid is never read through the old one's descriptor.
        linux_detail::KeptFile stat;
        // A process of one thread that has not run since its stat was read
        // has the CPU time it had then: its schedstat (the run time, ns) is
        // read instead, at a third of the cost of stat, and stat only once
        // the run time moved. `run_ns` was read just before the stat that
        // gave `stat_ticks`; absent, the next walk reads stat.
        linux_detail::KeptFile sched;
        std::optional<std::uint64_t> run_ns;
        std::uint64_t stat_ticks = 0;  // clock ticks
        bool kernel_thread = false;
        ino_t ino = 0;  // of its /proc folder, as listed
    };
    using NameCache = std::unordered_map<long long, KnownName>;

    // (name, stat) of one /proc/<pid>; absent when the process is gone. With
    // `cache`, a name known for this pid, start time and comm is reused
    // instead of reading cmdline, and a newly read one is kept.
    std::optional<std::pair<std::string, std::optional<ProcStat>>> read_entry(
        int dirfd, std::string_view pid, NameCache* cache = nullptr, long long pid_value = 0,
        std::optional<std::int64_t>* read_at = nullptr, ino_t ino = 0) {
        char buf[4096];
        char rel[64];
        if (pid.size() > 32) return std::nullopt;
        std::memcpy(rel, pid.data(), pid.size());
        std::memcpy(rel + pid.size(), "/stat", 6);
        KnownName* known = nullptr;
        if (cache) {
            auto it = cache->find(pid_value);
            if (it != cache->end()) known = &it->second;
        }
        // A kernel thread stays what it is until it ends, and its /proc
        // folder is made anew for whatever takes the pid next (another inode
        // number in the listing): nothing of it is read again.
        if (known && known->kernel_thread && ino != 0 && known->ino == ino) {
            known->listed = _walk_generation;
            ProcStat same;
            same.comm = known->comm;
            same.start_ticks = known->start_ticks;
            same.kernel_thread = true;
            same.threads = 1;
            return std::make_pair(known->name, std::optional<ProcStat>(std::move(same)));
        }
        // Read ahead since the previous walk: handed over as it was read.
        if (known && known->ahead_ticks && known->ahead_walk + 1 == _walk_generation) {
            known->listed = _walk_generation;
            ProcStat ahead;
            ahead.comm = known->comm;
            ahead.cpu_ticks = *known->ahead_ticks;
            ahead.start_ticks = known->start_ticks;
            known->ahead_ticks.reset();
            if (read_at) *read_at = known->ahead_stamp;
            return std::make_pair(known->name, std::optional<ProcStat>(std::move(ahead)));
        }
        std::optional<std::uint64_t> run_ns;  // read before this walk's stat
        if (known && known->sched.valid()) {
            char sched_buf[128];
            auto text = known->sched.read(sched_buf, sizeof sched_buf);
            if (text.empty()) release(known->sched);  // gone: stat tells
            run_ns = parse_proc_schedstat(text);
            if (run_ns && known->run_ns == run_ns) {
                known->listed = _walk_generation;
                ProcStat still;
                still.comm = known->comm;
                still.cpu_ticks = known->stat_ticks;
                still.start_ticks = known->start_ticks;
                still.kernel_thread = known->kernel_thread;
                still.threads = 1;
                return std::make_pair(known->name, std::optional<ProcStat>(std::move(still)));
            }
        }
        std::string_view stat_text;
        if (known && known->stat.valid()) {
            stat_text = known->stat.read(buf, sizeof buf);
            if (stat_text.empty()) release(known->stat);
        }
        linux_detail::KeptFile opened;
        if (stat_text.empty()) {
            if (cache && _kept < _kept_budget) {
                opened = linux_detail::KeptFile(dirfd, rel);
                stat_text = opened.read(buf, sizeof buf);
            } else {
                stat_text = read_file_at(dirfd, rel, buf, sizeof buf);
            }
        }
        if (stat_text.empty()) return std::nullopt;
        auto stat = parse_proc_stat(stat_text);
        bool keyed = cache && stat && stat->start_ticks;
        if (keyed && known && known->start_ticks == *stat->start_ticks && known->comm == stat->comm) {
            known->listed = _walk_generation;
            known->ino = ino;
            if (opened.valid()) keep(known->stat, std::move(opened));
            note_run(*known, *stat, run_ns, dirfd, rel, pid.size());
            return std::make_pair(known->name, std::move(stat));
        }
        std::string name;
        if (stat && stat->kernel_thread) {
            name = stat->comm;  // no cmdline
        } else {
            std::memcpy(rel + pid.size(), "/cmdline", 9);
            auto cmdline = read_file_at(dirfd, rel, buf, sizeof buf);
            name = name_of(cmdline, stat ? std::string_view(stat->comm) : std::string_view()).first;
        }
        // A comm fallback is kept as well: the key changes with an exec (the
        // kernel sets the new comm only once the new image is in place), and
        // a later title rewrite does not make the process another one.
        if (keyed) {
            // A descriptor that just read this stat stays; a new one replaces it.
            auto& slot = (*cache)[pid_value];
            slot.start_ticks = *stat->start_ticks;
            slot.comm = stat->comm;
            slot.ino = ino;
            slot.name = name;
            slot.listed = _walk_generation;
            if (opened.valid()) keep(slot.stat, std::move(opened));
            // Another process's run time, if any; this one's is kept from
            // the next walk on (most processes new to a walk are short-lived
            // children that are gone by then).
            release(slot.sched);
            note_run(slot, *stat, std::nullopt, -1, rel, pid.size());
        }
        return std::make_pair(std::move(name), std::move(stat));
    }

    // After a stat read: what the next walk compares the run time with. A
    // process of several threads has no single run time to compare.
    void note_run(KnownName& known, const ProcStat& stat, std::optional<std::uint64_t> run_ns, int dirfd, char* rel,
                  std::size_t pid_size) {
        known.stat_ticks = stat.cpu_ticks;
        known.kernel_thread = stat.kernel_thread;
        if (stat.kernel_thread) {  // never read again: see read_entry()
            release(known.stat);
            release(known.sched);
            known.run_ns.reset();
            return;
        }
        known.run_ns = stat.threads == 1 ? run_ns : std::nullopt;
        if (stat.threads != 1) {
            release(known.sched);
            return;
        }
        if (dirfd < 0 || known.sched.valid() || _kept >= _kept_budget) return;
        std::memcpy(rel + pid_size, "/schedstat", 11);
        linux_detail::KeptFile sched(dirfd, rel);
        if (sched.valid()) keep(known.sched, std::move(sched));
    }

    void keep(linux_detail::KeptFile& slot, linux_detail::KeptFile&& file) {
        release(slot);
        slot = std::move(file);
        ++_kept;
    }
    void release(linux_detail::KeptFile& slot) {
        if (!slot.valid()) return;
        slot = linux_detail::KeptFile();
        --_kept;
    }

    struct WalkEntry {
        long long pid;
        std::string name;
        std::optional<ProcStat> stat;
        std::optional<std::int64_t> read_at;  // the read_ahead() stamp of stat's CPU time
    };

    // Every /proc/<pid> with a name. Callers act on the result after the
    // cache lock is released.
    std::vector<WalkEntry> walk() {
        std::vector<WalkEntry> out;
        int dirfd = ::open(_roots.proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirfd < 0) return out;
        DIR* dir = ::fdopendir(::dup(dirfd));
        if (!dir) {
            ::close(dirfd);
            return out;
        }
        std::lock_guard guard(_names_lock);
        ++_walk_generation;
        out.reserve(_names.size() + 16);
        while (dirent* e = ::readdir(dir)) {
            auto pid = pid_of(e->d_name);
            if (!pid) continue;
            std::optional<std::int64_t> read_at;
            auto entry = read_entry(dirfd, e->d_name, &_names, *pid, &read_at, e->d_ino);
            if (!entry || entry->first.empty()) continue;
            out.push_back({*pid, std::move(entry->first), std::move(entry->second), read_at});
        }
        ::closedir(dir);
        ::close(dirfd);
        // Forget processes that are gone, so the cache stays the size of the
        // process list.
        _walked.clear();
        for (auto it = _names.begin(); it != _names.end();) {
            if (it->second.listed == _walk_generation) {
                _walked.emplace_back(it->first, &it->second);
                ++it;
                continue;
            }
            release(it->second.stat);
            release(it->second.sched);
            it = _names.erase(it);
        }
        return out;
    }

    ProcessRoots _roots;
    std::optional<std::string> _display;  // under _x_lock once the environment was read
    std::uint64_t _clk_tck = 100;
    std::mutex _x_lock;                                   // Xlib's error handler is process-wide; one query at a time
    std::chrono::steady_clock::time_point _x_retry_at{};  // under _x_lock
    Display* _x = nullptr;                                // under _x_lock: the kept connection
    bool _x_broken = false;                               // under _x_lock: Xlib reported it lost
    Atom _x_active = None, _x_wm_pid = None;              // under _x_lock
    std::mutex _names_lock;                               // one listing at a time updates the name cache
    NameCache _names;                                     // under _names_lock
    // The entries the last walk kept (the cache erases only in a walk, so
    // these stay valid until the next); under _names_lock.
    std::vector<std::pair<long long, KnownName*>> _walked;
    std::uint64_t _walk_generation = 0;  // under _names_lock
    std::size_t _kept = 0;               // kept stat files; under _names_lock
    std::size_t _kept_budget = 0;        // at most half of the descriptors this process may open
};

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view stat) {
    const char* const begin = stat.data();
    const char* const end = begin + stat.size();
    const auto* open = static_cast<const char*>(std::memchr(begin, '(', stat.size()));
    if (!open) return std::nullopt;
    // The name may hold ')' itself, so its end is the last ')' of the line;
    // the kernel writes at most 63 bytes of name and no ')' after it, so the
    // search backwards starts just past the longest name, not at the line's end.
    constexpr std::size_t MAX_NAME = 64;
    const auto rest = static_cast<std::size_t>(end - open);
    const auto* close = static_cast<const char*>(::memrchr(open, ')', std::min(rest, MAX_NAME + 2)));
    if (!close) close = static_cast<const char*>(::memrchr(open, ')', rest));
    if (!close) return std::nullopt;
    ProcStat out;
    out.comm.assign(open + 1, close);
    // Fields after the name: state(3) ppid pgrp session tty_nr tpgid flags
    // minflt cminflt majflt cmajflt utime(14) stime(15) cutime cstime
    // priority nice num_threads itrealvalue starttime(22). The kernel puts
    // one blank between fields: each is found with memchr, as this runs for
    // every process on every walk.
    const char* at = close + 1;
    auto separator = [](char c) { return c == ' ' || c == '\n'; };
    std::uint64_t utime = 0, stime = 0;
    int field = 2;
    while (at < end && field < 22) {
        while (at < end && separator(*at)) ++at;
        if (at == end) break;
        const char* token = at;
        const auto* blank = static_cast<const char*>(std::memchr(at, ' ', static_cast<std::size_t>(end - at)));
        at = blank ? blank : end;
        const char* token_end = at;
        if (const auto* nl = static_cast<const char*>(std::memchr(token, '\n', static_cast<std::size_t>(at - token))))
            token_end = at = nl;  // the line ends inside this token
        ++field;
        if (field != 9 && field != 14 && field != 15 && field != 20 && field != 22) continue;
        std::uint64_t v = 0;
        auto [p, ec] = std::from_chars(token, token_end, v);
        const bool ok = ec == std::errc() && p == token_end;
        if (field == 9) {
            constexpr std::uint64_t pf_kthread = 0x00200000;
            out.kernel_thread = ok && (v & pf_kthread) != 0;
        } else if (field == 22) {
            if (ok) out.start_ticks = v;
        } else if (field == 20) {
            if (ok && v <= std::numeric_limits<std::uint32_t>::max()) out.threads = static_cast<std::uint32_t>(v);
        } else {
            if (!ok) return std::nullopt;
            (field == 14 ? utime : stime) = v;
        }
    }
    if (field < 15) return std::nullopt;
    out.cpu_ticks = utime + stime;
    return out;
}

std::optional<std::uint64_t> parse_proc_schedstat(std::string_view schedstat) {
    std::uint64_t ns = 0;
    const char* end = schedstat.data() + schedstat.size();
    auto [p, ec] = std::from_chars(schedstat.data(), end, ns);
    if (ec != std::errc() || p == end || (*p != ' ' && *p != '\n') || ns == 0) return std::nullopt;
    return ns;
}

std::string linux_process_name(std::string_view cmdline, std::string_view comm) { return name_of(cmdline, comm).first; }

std::unique_ptr<ProcessTable> make_proc_process_table(const ProcessRoots& roots, std::optional<std::string> display) {
    return std::make_unique<ProcTable>(roots, std::move(display));
}

// Never destroyed, as the system clock: the collector's thread may be in the
// middle of a walk when the process ends through exit().
ProcessTable& system_process_table() {
    static ProcTable& table = *new ProcTable(ProcessRoots{}, std::nullopt);
    return table;
}

}  // namespace velmora::platform
