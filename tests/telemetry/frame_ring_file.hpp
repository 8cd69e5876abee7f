#pragma once
// Test-side frame rings: real ring files in a folder, written with the same
// protocol as the probe (or deliberately broken).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "probe/frame_ring.hpp"

namespace velmora::test {

inline std::string ring_file_name(long long pid) {
    return std::string(probe::FRAME_RING_NAME_PREFIX + 1) + std::to_string(pid);
}

class RingFile {
public:
    RingFile(const std::filesystem::path& folder, long long pid, const std::string& process_name,
             std::size_t bytes = probe::FRAME_RING_BYTES, const std::string& file_name = {})
        : _path(folder / (file_name.empty() ? ring_file_name(pid) : file_name)), _bytes(bytes) {
        int fd = ::open(_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(probe::FRAME_RING_BYTES)) != 0)
            throw std::runtime_error("cannot create ring file");
        void* mem = ::mmap(nullptr, probe::FRAME_RING_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mem == MAP_FAILED) throw std::runtime_error("cannot map ring file");
        _ring = static_cast<probe::FrameRing*>(mem);
        auto& h = _ring->header;
        h.version = probe::FRAME_RING_VERSION;
        h.header_bytes = sizeof(probe::FrameRingHeader);
        h.capacity = probe::FRAME_RING_CAPACITY;
        h.pid = static_cast<std::int32_t>(pid);
        h.api = static_cast<std::uint32_t>(probe::FrameApi::VULKAN);
        std::snprintf(h.process_name, sizeof h.process_name, "%s", process_name.c_str());
        h.magic = probe::FRAME_RING_MAGIC;
        // A file cut short: the mapping stays whole for the writer, the file does not.
        if (bytes != probe::FRAME_RING_BYTES && ::ftruncate(fd, static_cast<off_t>(bytes)) != 0)
            throw std::runtime_error("cannot cut ring file");
        _fd = fd;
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
    const std::filesystem::path& path() const { return _path; }
    void truncate(std::size_t bytes) {
        if (::ftruncate(_fd, static_cast<off_t>(bytes)) != 0) throw std::runtime_error("cannot cut ring file");
    }

private:
    std::filesystem::path _path;
    std::size_t _bytes;
    probe::FrameRing* _ring = nullptr;
    int _fd = -1;
};

}  // namespace velmora::test
