#include "probe/ring_writer.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velmora::probe {
namespace {

enum State : int { UNTRIED = 0, STARTING = 1, READY = 2, DISABLED = 3 };

std::atomic<int> g_state{UNTRIED};
std::atomic_flag g_busy = ATOMIC_FLAG_INIT;
FrameRing* g_ring = nullptr;
pid_t g_owner = 0;
char g_name[64] = {};
char g_path[80] = {};  // g_name under /dev/shm, for unlink(2) in a signal handler
std::atomic<bool> g_atfork_registered{false};

// Copies `from` into `out` (room for `cap` bytes), cut short when longer.
void copy_name(char* out, std::size_t cap, const char* from) {
    std::size_t i = 0;
    for (; i + 1 < cap && from[i] != '\0'; ++i) out[i] = from[i];
    out[i] = '\0';
}

// Reads up to `cap - 1` bytes of a small /proc file; 0 on failure.
std::size_t read_small_file(const char* path, char* out, std::size_t cap) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    ssize_t n = ::read(fd, out, cap - 1);
    ::close(fd);
    if (n <= 0) return 0;
    out[n] = '\0';
    return static_cast<std::size_t>(n);
}

// The executable's bare name: argv[0] after its last '/' or '\' (Wine shows
// the Windows path of the game there), else the kernel's short name.
void own_process_name(char* out, std::size_t cap) {
    char buf[512];
    out[0] = '\0';
    if (read_small_file("/proc/self/cmdline", buf, sizeof buf) > 0 && buf[0] != '\0') {
        const char* base = buf;
        for (const char* p = buf; *p; ++p)
            if (*p == '/' || *p == '\\') base = p + 1;
        if (*base) {
            copy_name(out, cap, base);
            return;
        }
    }
    if (read_small_file("/proc/self/comm", buf, sizeof buf) > 0) {
        buf[std::strcspn(buf, "\n")] = '\0';
        copy_name(out, cap, buf);
    }
}

// The first field of /proc/self/stat after the command name is field 3; the
// start time is field 22 (clock ticks after boot). 0 when unreadable.
std::uint64_t own_start_ticks() {
    char buf[1024];
    if (read_small_file("/proc/self/stat", buf, sizeof buf) == 0) return 0;
    const char* p = std::strrchr(buf, ')');  // the name may hold spaces and ')'
    if (!p) return 0;
    int field = 2;
    for (++p; *p && field < 22; ++p)
        if (*p == ' ') ++field;
    std::uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<std::uint64_t>(*p - '0');
    return v;
}

// "pid:[4026531836]" → 4026531836; 0 when unknown.
std::uint64_t own_pid_namespace() {
    char buf[64];
    ssize_t n = ::readlink("/proc/self/ns/pid", buf, sizeof buf - 1);
    if (n <= 0) return 0;
    buf[n] = '\0';
    const char* p = std::strchr(buf, '[');
    if (!p) return 0;
    std::uint64_t v = 0;
    for (++p; *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<std::uint64_t>(*p - '0');
    return v;
}

// A forked child inherits the parent's mapping; it must not write there.
void after_fork_in_child() {
    g_ring = nullptr;
    g_state.store(UNTRIED, std::memory_order_release);
    g_busy.clear();
}

// Termination by SIGTERM or SIGINT: where the game left a signal's default
// action (the process just ends), the probe removes its ring first and then
// lets that default action happen. A signal the game handles or ignores is
// never touched: the game decides, and its exit runs remove_ring().
constexpr int CLEANUP_SIGNALS[] = {SIGTERM, SIGINT};
std::atomic<bool> g_handlers_installed{false};

void on_termination_signal(int sig, siginfo_t*, void*) {
    const int saved_errno = errno;
    if (g_state.load(std::memory_order_acquire) == READY && g_owner == ::getpid()) ::unlink(g_path);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    // Blocked while this handler runs: delivered, with its default action, on return.
    ::raise(sig);
    errno = saved_errno;
}

bool ours(const struct sigaction& a) {
    return (a.sa_flags & SA_SIGINFO) && a.sa_sigaction == &on_termination_signal;
}

void install_termination_handlers() {
    if (g_handlers_installed.exchange(true)) return;  // a forked child keeps the parent's
    for (int sig : CLEANUP_SIGNALS) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;
        struct sigaction a {};
        a.sa_sigaction = &on_termination_signal;
        a.sa_flags = SA_SIGINFO | SA_RESTART;
        ::sigemptyset(&a.sa_mask);
        ::sigaction(sig, &a, nullptr);
    }
}

// Put back the default action wherever our handler is still the one installed
// (the library may be unloaded: a handler must not point into it then).
void remove_termination_handlers() {
    for (int sig : CLEANUP_SIGNALS) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0 || !ours(current)) continue;
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigemptyset(&dfl.sa_mask);
        ::sigaction(sig, &dfl, nullptr);
    }
}

// One line, once: the game goes on without the probe.
void say_disabled(const char* why, int err) {
    char line[256];
    int n = std::snprintf(line, sizeof line, "velmora frame probe: no frame ring (%s: %s); this game runs unmeasured\n",
                          why, std::strerror(err));
    if (n > 0) {
        ssize_t ignored = ::write(STDERR_FILENO, line, static_cast<std::size_t>(std::min<int>(n, sizeof line - 1)));
        (void)ignored;
    }
}

bool create_ring(FrameApi api) {
    if (!g_atfork_registered.exchange(true)) {
        if (::pthread_atfork(nullptr, nullptr, after_fork_in_child) != 0) return false;
    }
    const pid_t pid = ::getpid();
    const std::uint64_t ns = own_pid_namespace();
    if (ns == 0 || ns == FRAME_RING_HOST_PID_NAMESPACE)
        std::snprintf(g_name, sizeof g_name, "%s%d", FRAME_RING_NAME_PREFIX, static_cast<int>(pid));
    else
        std::snprintf(g_name, sizeof g_name, "%s%d-%llu", FRAME_RING_NAME_PREFIX, static_cast<int>(pid),
                      static_cast<unsigned long long>(ns));
    std::snprintf(g_path, sizeof g_path, "/dev/shm%s", g_name);
    // A ring left by an earlier process with the same pid belongs to nobody.
    ::shm_unlink(g_name);
    int fd = ::shm_open(g_name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        say_disabled("shm_open", errno);
        return false;
    }
    // Every page reserved now: on a full tmpfs a write to a page that ftruncate
    // only promised would end the game with SIGBUS.
    const int rc = ::posix_fallocate(fd, 0, static_cast<off_t>(FRAME_RING_BYTES));
    void* mem = MAP_FAILED;
    int err = rc;
    if (rc == 0) {
        mem = ::mmap(nullptr, FRAME_RING_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mem == MAP_FAILED) err = errno;
    }
    ::close(fd);
    if (mem == MAP_FAILED) {
        ::shm_unlink(g_name);
        say_disabled(rc != 0 ? "posix_fallocate" : "mmap", err);
        return false;
    }
    auto* ring = static_cast<FrameRing*>(mem);  // zero-filled by posix_fallocate
    ring->header.version = FRAME_RING_VERSION;
    ring->header.header_bytes = sizeof(FrameRingHeader);
    ring->header.capacity = FRAME_RING_CAPACITY;
    ring->header.pid = static_cast<std::int32_t>(pid);
    ring->header.api = static_cast<std::uint32_t>(api);
    ring->header.start_ticks = own_start_ticks();
    ring->header.pid_namespace = ns;
    own_process_name(ring->header.process_name, sizeof ring->header.process_name);
    ring->header.write_count.store(0, std::memory_order_relaxed);
    // Readers accept the ring only once the magic is there.
    std::atomic_thread_fence(std::memory_order_release);
    ring->header.magic = FRAME_RING_MAGIC;
    g_ring = ring;
    g_owner = pid;
    install_termination_handlers();
    return true;
}

// The ring goes when the probe goes (process exit, or the Vulkan loader
// unloading the layer); a reader that still reads it keeps what it has.
__attribute__((destructor)) void remove_ring() {
    if (g_handlers_installed.load()) remove_termination_handlers();
    if (g_state.load(std::memory_order_acquire) != READY || g_ring == nullptr) return;
    if (g_owner != ::getpid()) return;
    g_state.store(DISABLED, std::memory_order_release);
    ::shm_unlink(g_name);
}

}  // namespace

void stamp_present(FrameApi api) noexcept {
    int state = g_state.load(std::memory_order_acquire);
    if (state != READY) {
        if (state != UNTRIED) return;
        int expected = UNTRIED;
        if (!g_state.compare_exchange_strong(expected, STARTING, std::memory_order_acq_rel)) return;
        g_state.store(create_ring(api) ? READY : DISABLED, std::memory_order_release);
        if (g_state.load(std::memory_order_acquire) != READY) return;
    }
    if (g_busy.test_and_set(std::memory_order_acquire)) return;
    FrameRing* ring = g_ring;
    if (ring != nullptr) {
        timespec ts;
        if (::clock_gettime(CLOCK_MONOTONIC, &ts) == 0) {
            const std::uint64_t t = static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull +
                                    static_cast<std::uint64_t>(ts.tv_nsec);
            if (ring->header.api != static_cast<std::uint32_t>(api)) ring->header.api = static_cast<std::uint32_t>(api);
            const std::uint64_t n = ring->header.write_count.load(std::memory_order_relaxed);
            ring->stamps_ns[n % FRAME_RING_CAPACITY].store(t, std::memory_order_release);
            ring->header.write_count.store(n + 1, std::memory_order_release);
        }
    }
    g_busy.clear(std::memory_order_release);
}

}  // namespace velmora::probe
