#include "probe/ring_writer.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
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
std::uint64_t g_count = 0;  // frames written: the probe's own, never read back from the ring
pid_t g_owner = 0;
// The ring's descriptor and what it is, so that a number the game closed and
// reused for a file of its own is never closed by the probe.
int g_ring_fd = -1;
dev_t g_ring_dev = 0;
ino_t g_ring_ino = 0;
// The announcement, for unlink(2) in a signal handler, and which file it is:
// one another program put under its name is not the probe's to remove.
char g_path[96] = {};
ino_t g_announcement_ino = 0;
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

// Whether `fd` still is the file `dev`/`ino` names.
bool descriptor_is(int fd, dev_t dev, ino_t ino) {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// A forked child inherits the parent's mapping and descriptor; it must not
// write the parent's ring, and makes its own on its first present.
void after_fork_in_child() {
    if (g_ring != nullptr) ::munmap(g_ring, FRAME_RING_BYTES);
    if (descriptor_is(g_ring_fd, g_ring_dev, g_ring_ino)) ::close(g_ring_fd);
    g_ring = nullptr;
    g_ring_fd = -1;
    g_count = 0;
    g_announcement_ino = 0;
    g_state.store(UNTRIED, std::memory_order_release);
    g_busy.clear();
}

// Removes the announcement while it is still the file the probe wrote.
// Async-signal-safe.
void remove_announcement() {
    struct stat st {};
    if (g_announcement_ino != 0 && ::lstat(g_path, &st) == 0 && st.st_ino == g_announcement_ino) ::unlink(g_path);
}

// Termination by SIGTERM or SIGINT: where the game left a signal's default
// action (the process just ends), the probe removes its announcement first and then
// lets that default action happen. A signal the game handles or ignores is
// never touched: the game decides, and its exit runs remove_ring().
constexpr int CLEANUP_SIGNALS[] = {SIGTERM, SIGINT};
std::atomic<bool> g_handlers_installed{false};

void on_termination_signal(int sig, siginfo_t*, void*) {
    const int saved_errno = errno;
    if (g_state.load(std::memory_order_acquire) == READY && g_owner == ::getpid()) remove_announcement();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    // Blocked while this handler runs: delivered, with its default action, on return.
    ::raise(sig);
    errno = saved_errno;
}

bool ours(const struct sigaction& a) { return (a.sa_flags & SA_SIGINFO) && a.sa_sigaction == &on_termination_signal; }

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
    int n = std::snprintf(line, sizeof line, "velmora frame probe: no frame ring (%s%s%s); this game runs unmeasured\n",
                          why, err != 0 ? ": " : "", err != 0 ? std::strerror(err) : "");
    if (n > 0) {
        ssize_t ignored = ::write(STDERR_FILENO, line, static_cast<std::size_t>(std::min<int>(n, sizeof line - 1)));
        (void)ignored;
    }
}

// The C library's headers may predate it (Linux 6.3): a memfd that can never
// be made executable, which systems with vm.memfd_noexec = 2 demand.
constexpr unsigned MEMFD_NOEXEC_SEAL = 0x0008u;

int make_memfd() {
    int fd = ::memfd_create(FRAME_RING_MEMFD_NAME, MFD_CLOEXEC | MFD_ALLOW_SEALING | MEMFD_NOEXEC_SEAL);
    if (fd < 0 && errno == EINVAL) fd = ::memfd_create(FRAME_RING_MEMFD_NAME, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    return fd;
}

// No one may change the ring's size again (a write to a page past a new end
// would raise SIGBUS in the game), nor, where the kernel has the seal (Linux
// 5.1), write it or punch holes into it other than through the probe's mapping.
bool seal(int fd) {
    constexpr int SIZE_SEALS = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
    if (::fcntl(fd, F_ADD_SEALS, SIZE_SEALS | F_SEAL_FUTURE_WRITE) == 0) return true;
    return errno == EINVAL && ::fcntl(fd, F_ADD_SEALS, SIZE_SEALS) == 0;
}

// Writes the announcement in one go; errno tells why not.
bool announce(const FrameRingAnnouncement& a) {
    // One left by an earlier process with the same pid belongs to nobody.
    ::unlink(g_path);
    int fd = ::open(g_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    int err = 0;
    const ssize_t n = ::write(fd, &a, sizeof a);
    if (n != static_cast<ssize_t>(sizeof a))
        err = n < 0 ? errno : ENOSPC;  // short: the folder is full
    else if (::fstat(fd, &st) != 0)
        err = errno;
    ::close(fd);
    if (err != 0) {
        ::unlink(g_path);
        errno = err;
        return false;
    }
    g_announcement_ino = st.st_ino;
    return true;
}

bool create_ring(FrameApi api) {
    if (!g_atfork_registered.exchange(true)) {
        if (::pthread_atfork(nullptr, nullptr, after_fork_in_child) != 0) return false;
    }
    // Readers open the ring through /proc/<pid>/fd, which the kernel keeps
    // from everyone but root while the process is not dumpable (set-id
    // programs, games that ask for it): no ring nobody can read.
    if (::prctl(PR_GET_DUMPABLE) != 1) {
        say_disabled("the game is not dumpable, so no program of yours could read its frames", 0);
        return false;
    }
    const pid_t pid = ::getpid();
    const std::uint64_t ns = own_pid_namespace();
    if (ns == 0 || ns == FRAME_RING_HOST_PID_NAMESPACE)
        std::snprintf(g_path, sizeof g_path, "/dev/shm/%s%d", FRAME_RING_NAME_PREFIX, static_cast<int>(pid));
    else
        std::snprintf(g_path, sizeof g_path, "/dev/shm/%s%d-%llu", FRAME_RING_NAME_PREFIX, static_cast<int>(pid),
                      static_cast<unsigned long long>(ns));
    int fd = make_memfd();
    if (fd < 0) {
        say_disabled("memfd_create", errno);
        return false;
    }
    // Every page reserved now: a memory cgroup at its limit refuses here, not
    // on a later write to a page that was only promised.
    const char* step = "posix_fallocate";
    int err = ::posix_fallocate(fd, 0, static_cast<off_t>(FRAME_RING_BYTES));
    void* mem = MAP_FAILED;
    struct stat st {};
    if (err == 0) {
        step = "mmap";
        mem = ::mmap(nullptr, FRAME_RING_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mem == MAP_FAILED) err = errno;
    }
    FrameRing* ring = mem == MAP_FAILED ? nullptr : static_cast<FrameRing*>(mem);  // zero-filled
    if (ring != nullptr) {
        ring->header.version = FRAME_RING_VERSION;
        ring->header.header_bytes = sizeof(FrameRingHeader);
        ring->header.capacity = FRAME_RING_CAPACITY;
        ring->header.pid = static_cast<std::int32_t>(pid);
        ring->header.api = static_cast<std::uint32_t>(api);
        ring->header.start_ticks = own_start_ticks();
        ring->header.pid_namespace = ns;
        own_process_name(ring->header.process_name, sizeof ring->header.process_name);
        ring->header.write_count.store(0, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        ring->header.magic = FRAME_RING_MAGIC;
        step = "sealing the ring";
        if (!seal(fd) || ::fstat(fd, &st) != 0) err = errno;
    }
    if (err == 0) {
        FrameRingAnnouncement a{};
        a.magic = FRAME_ANNOUNCEMENT_MAGIC;
        a.version = FRAME_ANNOUNCEMENT_VERSION;
        a.pid = static_cast<std::int32_t>(pid);
        a.fd = fd;
        a.start_ticks = ring->header.start_ticks;
        a.pid_namespace = ns;
        step = "announcing the ring in /dev/shm";
        if (!announce(a)) err = errno;
    }
    if (err != 0) {
        if (ring != nullptr) ::munmap(ring, FRAME_RING_BYTES);
        ::close(fd);
        say_disabled(step, err);
        return false;
    }
    g_ring = ring;
    g_ring_fd = fd;
    g_ring_dev = st.st_dev;
    g_ring_ino = st.st_ino;
    g_count = 0;
    g_owner = pid;
    install_termination_handlers();
    return true;
}

// The announcement goes when the probe goes (process exit, or the Vulkan
// loader unloading the layer), and the descriptor with it; the mapping stays,
// as a present on another thread may still be writing, and the memory goes
// with the last reader that still holds the ring.
__attribute__((destructor)) void remove_ring() {
    if (g_handlers_installed.load()) remove_termination_handlers();
    if (g_state.load(std::memory_order_acquire) != READY || g_ring == nullptr) return;
    if (g_owner != ::getpid()) return;
    g_state.store(DISABLED, std::memory_order_release);
    remove_announcement();
    if (descriptor_is(g_ring_fd, g_ring_dev, g_ring_ino)) ::close(g_ring_fd);
    g_ring_fd = -1;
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
            const std::uint64_t t =
                static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
            if (ring->header.api != static_cast<std::uint32_t>(api)) ring->header.api = static_cast<std::uint32_t>(api);
            const std::uint64_t n = g_count++;
            ring->stamps_ns[n % FRAME_RING_CAPACITY].store(t, std::memory_order_release);
            ring->header.write_count.store(n + 1, std::memory_order_release);
        }
    }
    g_busy.clear(std::memory_order_release);
}

}  // namespace velmora::probe
