// Processes from /proc and the foreground window from X11 EWMH.
#include "platform/processes.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace velmora::platform {
namespace {

// Reads the start of a small /proc file relative to an open /proc folder in
// one read (procfs hands a stat file over whole; of cmdline only argv[0] is
// needed); empty on error (the process may have exited since the listing).
std::string_view read_at(int dirfd, const char* rel, char* buf, std::size_t size) {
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

class ProcTable final : public ProcessTable {
public:
    ProcTable(ProcessRoots roots, std::optional<std::string> display)
        : _roots(std::move(roots)), _display(std::move(display)) {
        long tck = ::sysconf(_SC_CLK_TCK);
        _clk_tck = tck > 0 ? static_cast<std::uint64_t>(tck) : 100;
    }

    std::vector<ProcessEntry> list_processes() override {
        std::vector<ProcessEntry> out;
        walk([&](long long pid, std::string name, const std::optional<ProcStat>&) {
            out.push_back({pid, std::move(name)});
        });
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
        walk([&](long long pid, std::string name, const std::optional<ProcStat>& stat) {
            if (!stat || !want(pid, name)) return;
            // ticks → 100 ns units
            std::uint64_t t100 = stat->cpu_ticks / _clk_tck * 10'000'000ULL +
                                 stat->cpu_ticks % _clk_tck * 10'000'000ULL / _clk_tck;
            out.push_back({pid, std::move(name), t100});
        });
        return out;
    }

    std::optional<long long> foreground_pid() override {
        std::lock_guard guard(_x_lock);
        const char* name = _display ? _display->c_str() : std::getenv("DISPLAY");
        if (!name || !*name) return std::nullopt;
        static std::once_flag handler_once;
        // A window that closes between our two requests must not end the
        // program through Xlib's default error handler.
        std::call_once(handler_once, [] { XSetErrorHandler(x_error_ignored); });
        // A display that cannot be reached (a remote one may take a TCP
        // timeout) is not tried again on every poll.
        auto now = std::chrono::steady_clock::now();
        if (now < _x_retry_at) return std::nullopt;
        Display* d = XOpenDisplay(name);
        if (!d) {
            _x_retry_at = now + std::chrono::seconds(5);
            return std::nullopt;
        }
        std::optional<long long> result;
        Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", True);
        Atom wm_pid = XInternAtom(d, "_NET_WM_PID", True);
        if (active != None && wm_pid != None) {
            if (auto window = property_long(d, DefaultRootWindow(d), active, XA_WINDOW); window && *window != 0) {
                auto pid = property_long(d, static_cast<Window>(*window), wm_pid, XA_CARDINAL);
                if (pid && *pid > 0) result = static_cast<long long>(*pid);
            }
        }
        XCloseDisplay(d);
        return result;
    }

private:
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

    // (name, stat) of one /proc/<pid>; absent when the process is gone.
    std::optional<std::pair<std::string, std::optional<ProcStat>>> read_entry(int dirfd, std::string_view pid) {
        char buf[4096];
        char rel[64];
        if (pid.size() > 32) return std::nullopt;
        std::memcpy(rel, pid.data(), pid.size());
        std::memcpy(rel + pid.size(), "/stat", 6);
        auto stat_text = read_at(dirfd, rel, buf, sizeof buf);
        if (stat_text.empty()) return std::nullopt;
        auto stat = parse_proc_stat(stat_text);
        std::memcpy(rel + pid.size(), "/cmdline", 9);
        auto cmdline = read_at(dirfd, rel, buf, sizeof buf);
        return std::make_pair(linux_process_name(cmdline, stat ? std::string_view(stat->comm) : std::string_view()),
                              std::move(stat));
    }

    template <class F>
    void walk(F&& each) {
        int dirfd = ::open(_roots.proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirfd < 0) return;
        DIR* dir = ::fdopendir(::dup(dirfd));
        if (!dir) {
            ::close(dirfd);
            return;
        }
        while (dirent* e = ::readdir(dir)) {
            auto pid = pid_of(e->d_name);
            if (!pid) continue;
            auto entry = read_entry(dirfd, e->d_name);
            if (!entry || entry->first.empty()) continue;
            each(*pid, std::move(entry->first), entry->second);
        }
        ::closedir(dir);
        ::close(dirfd);
    }

    ProcessRoots _roots;
    std::optional<std::string> _display;
    std::uint64_t _clk_tck = 100;
    std::mutex _x_lock;  // Xlib's error handler is process-wide; one query at a time
    std::chrono::steady_clock::time_point _x_retry_at{};  // under _x_lock
};

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view stat) {
    auto open = stat.find('(');
    auto close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    ProcStat out;
    out.comm = std::string(stat.substr(open + 1, close - open - 1));
    // Fields after the name: state(3) ppid pgrp session tty_nr tpgid flags
    // minflt cminflt majflt cmajflt utime(14) stime(15).
    std::string_view rest = stat.substr(close + 1);
    std::uint64_t utime = 0, stime = 0;
    int field = 2;
    while (!rest.empty() && field < 15) {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        auto sp = rest.find(' ');
        auto token = rest.substr(0, sp);
        rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp);
        ++field;
        if (field == 14 || field == 15) {
            std::uint64_t v = 0;
            auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
            if (ec != std::errc() || p != token.data() + token.size()) return std::nullopt;
            (field == 14 ? utime : stime) = v;
        }
    }
    if (field < 15) return std::nullopt;
    out.cpu_ticks = utime + stime;
    return out;
}

std::string linux_process_name(std::string_view cmdline, std::string_view comm) {
    auto argv0 = cmdline.substr(0, cmdline.find('\0'));
    auto slash = argv0.find_last_of("/\\");
    auto base = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
    while (!base.empty() && (base.back() == ' ' || base.back() == '\n')) base.remove_suffix(1);
    // comm is the kernel's copy of the executable name (at most 15 bytes); an
    // argv[0] that does not start with it was rewritten as a status title.
    if (!base.empty() && (comm.empty() || base.substr(0, comm.size()) == comm)) return std::string(base);
    return std::string(comm);
}

std::unique_ptr<ProcessTable> make_proc_process_table(const ProcessRoots& roots, std::optional<std::string> display) {
    return std::make_unique<ProcTable>(roots, std::move(display));
}

ProcessTable& system_process_table() {
    static ProcTable table(ProcessRoots{}, std::nullopt);
    return table;
}

}  // namespace velmora::platform
