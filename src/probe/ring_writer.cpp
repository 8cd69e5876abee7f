#include "probe/ring_writer.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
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

// A forked child inherits the parent's mapping; it must not write there.
void after_fork_in_child() {
    g_ring = nullptr;
    g_state.store(UNTRIED, std::memory_order_release);
    g_busy.clear();
}

bool create_ring(FrameApi api) {
    if (!g_atfork_registered.exchange(true)) {
        if (::pthread_atfork(nullptr, nullptr, after_fork_in_child) != 0) return false;
    }
    const pid_t pid = ::getpid();
    std::snprintf(g_name, sizeof g_name, "%s%d", FRAME_RING_NAME_PREFIX, static_cast<int>(pid));
    // A ring left by an earlier process with the same pid belongs to nobody.
    ::shm_unlink(g_name);
    int fd = ::shm_open(g_name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    void* mem = MAP_FAILED;
    if (::ftruncate(fd, static_cast<off_t>(FRAME_RING_BYTES)) == 0)
        mem = ::mmap(nullptr, FRAME_RING_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mem == MAP_FAILED) {
        ::shm_unlink(g_name);
        return false;
    }
    auto* ring = static_cast<FrameRing*>(mem);  // zero-filled by ftruncate
    ring->header.version = FRAME_RING_VERSION;
    ring->header.header_bytes = sizeof(FrameRingHeader);
    ring->header.capacity = FRAME_RING_CAPACITY;
    ring->header.pid = static_cast<std::int32_t>(pid);
    ring->header.api = static_cast<std::uint32_t>(api);
    own_process_name(ring->header.process_name, sizeof ring->header.process_name);
    ring->header.write_count.store(0, std::memory_order_relaxed);
    // Readers accept the ring only once the magic is there.
    std::atomic_thread_fence(std::memory_order_release);
    ring->header.magic = FRAME_RING_MAGIC;
    g_ring = ring;
    g_owner = pid;
    return true;
}

// The ring goes when the probe goes (process exit, or the Vulkan loader
// unloading the layer); a reader that still maps it keeps its copy.
__attribute__((destructor)) void remove_ring() {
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
