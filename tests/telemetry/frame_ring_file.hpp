#pragma once
// Test-side frame rings, made as the probe makes them (or deliberately
// broken): a memfd of this process, sealed, with its announcement in a
// folder. A ring may announce any pid; readers under test open it through
// this process's own descriptors (own_ring_opener).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/shared_objects.hpp"
#include "probe/frame_ring.hpp"

namespace velmora::test {

inline std::string ring_file_name(long long pid) {
    return std::string(probe::FRAME_RING_NAME_PREFIX) + std::to_string(pid);
}

struct RingSpec {
    std::uint64_t start_ticks = 0;                // in the header and the announcement
    std::uint64_t pid_namespace = 0;              // likewise
    std::string file_name;                        // of the announcement; empty: ring_file_name(pid)
    std::size_t bytes = probe::FRAME_RING_BYTES;  // of the memfd
    bool sealed = true;                           // as the probe seals it
};

// A spec with `change` applied to the defaults.
template <typename Change>
RingSpec ring_spec(Change&& change) {
    RingSpec s;
    change(s);
    return s;
}

class RingFile {
public:
    RingFile(const std::filesystem::path& folder, long long pid, const std::string& process_name, RingSpec spec = {})
        : _path(folder / (spec.file_name.empty() ? ring_file_name(pid) : spec.file_name)) {
        _fd = ::memfd_create(probe::FRAME_RING_MEMFD_NAME, MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (_fd < 0 || ::ftruncate(_fd, static_cast<off_t>(probe::FRAME_RING_BYTES)) != 0)
            throw std::runtime_error("cannot create ring");
        void* mem = ::mmap(nullptr, probe::FRAME_RING_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, _fd, 0);
        if (mem == MAP_FAILED) throw std::runtime_error("cannot map ring");
        _ring = static_cast<probe::FrameRing*>(mem);
        auto& h = _ring->header;
        h.version = probe::FRAME_RING_VERSION;
        h.header_bytes = sizeof(probe::FrameRingHeader);
        h.capacity = probe::FRAME_RING_CAPACITY;
        h.pid = static_cast<std::int32_t>(pid);
        h.api = static_cast<std::uint32_t>(probe::FrameApi::VULKAN);
        h.start_ticks = spec.start_ticks;
        h.pid_namespace = spec.pid_namespace;
        std::snprintf(h.process_name, sizeof h.process_name, "%s", process_name.c_str());
        h.magic = probe::FRAME_RING_MAGIC;
        // A ring of another size: the mapping stays whole for the writer, the memfd does not.
        if (spec.bytes != probe::FRAME_RING_BYTES && ::ftruncate(_fd, static_cast<off_t>(spec.bytes)) != 0)
            throw std::runtime_error("cannot resize ring");
        if (spec.sealed &&
            ::fcntl(_fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL) != 0)
            throw std::runtime_error("cannot seal ring");
        _announced.magic = probe::FRAME_ANNOUNCEMENT_MAGIC;
        _announced.version = probe::FRAME_ANNOUNCEMENT_VERSION;
        _announced.pid = static_cast<std::int32_t>(pid);
        _announced.fd = _fd;
        _announced.start_ticks = spec.start_ticks;
        _announced.pid_namespace = spec.pid_namespace;
        announce();
    }
    ~RingFile() {
        ::munmap(_ring, probe::FRAME_RING_BYTES);
        ::close(_fd);
    }
    RingFile(const RingFile&) = delete;
    RingFile& operator=(const RingFile&) = delete;

    // One present at `t_ns`, as the probe writes it.
    void present(std::uint64_t t_ns) {
        const std::uint64_t n = _ring->header.write_count.load(std::memory_order_relaxed);
        _ring->stamps_ns[n % probe::FRAME_RING_CAPACITY].store(t_ns, std::memory_order_release);
        _ring->header.write_count.store(n + 1, std::memory_order_release);
    }
    probe::FrameRing& ring() { return *_ring; }
    // The announcement's fields, written to its file by announce().
    probe::FrameRingAnnouncement& announced() { return _announced; }
    // (Re)writes the announcement in place, as the probe writes it once.
    void announce() {
        unsigned char bytes[sizeof _announced];
        std::memcpy(bytes, &_announced, sizeof bytes);
        int fd = ::open(_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        const bool ok = fd >= 0 && ::write(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
        if (fd >= 0) ::close(fd);
        if (!ok) throw std::runtime_error("cannot write announcement");
    }
    const std::filesystem::path& path() const { return _path; }  // the announcement
    int fd() const { return _fd; }

private:
    std::filesystem::path _path;
    probe::FrameRing* _ring = nullptr;
    int _fd = -1;
    probe::FrameRingAnnouncement _announced{};
};

// A reader's ring opener for rings of this process whatever pid they announce.
inline platform::SealedDescriptor open_own_ring(long long, int fd) {
    return platform::open_sealed_descriptor(::getpid(), fd, probe::FRAME_RING_BYTES, std::nullopt);
}

// The frames a live ring of process `pid` counts, read through its
// announcement in `folder` and the process's descriptor; absent when there
// is no such ring.
inline std::optional<std::uint64_t> announced_ring_count(const std::filesystem::path& folder, long long pid) {
    probe::FrameRingAnnouncement a{};
    int fd = ::open((folder / ring_file_name(pid)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const bool read_whole = ::pread(fd, &a, sizeof a, 0) == static_cast<ssize_t>(sizeof a);
    ::close(fd);
    if (!read_whole || a.magic != probe::FRAME_ANNOUNCEMENT_MAGIC) return std::nullopt;
    auto ring = platform::open_sealed_descriptor(pid, a.fd, probe::FRAME_RING_BYTES, std::nullopt);
    std::uint64_t count = 0;
    if (!ring.file || !ring.file->read_at(offsetof(probe::FrameRingHeader, write_count), &count, sizeof count))
        return std::nullopt;
    return count;
}

}  // namespace velmora::test
