// A frame ring and its announcement as any program of the user could leave
// them: the announcement file in the ring folder, and a ring of this process
// (a memfd whose size is sealed, as the probe makes it) whose header and
// stamps the reader copies, read twice (a fresh ring, then the same ring after
// the count moved on).
//
// Input: byte 0 holds the flags. Bit 0 set: the rest is the announcement file
// as it is, any size, beside an empty ring. Otherwise the next 256 bytes are
// the ring's header and the bytes after them the newest stamps, laid into the
// slots the header's write count points at, and the announcement is the
// probe's for that header; bits 1-6 are how far the count moves before the
// second read, and bit 7 set cuts the announcement short between the reads
// (to the length the last byte gives), as another program of the user may do
// while a ring is read.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "fuzz_support.hpp"
#include "probe/frame_ring.hpp"
#include "telemetry/frame_probe_reader.hpp"

namespace {

using velmora::probe::FRAME_RING_BYTES;
using velmora::probe::FRAME_RING_CAPACITY;
using velmora::probe::FrameRingHeader;

constexpr long long RING_PID = 4242;
constexpr std::uint64_t NOW_NS = 100'000'000'000ull;  // the reader's clock during the reads

void write_file(const std::filesystem::path& path, const void* bytes, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    ::chmod(path.c_str(), 0600);
}

std::uint64_t load_u64(const std::vector<unsigned char>& b, std::size_t at) {
    std::uint64_t v = 0;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

void store_u64(std::vector<unsigned char>& b, std::size_t at, std::uint64_t v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}

// The ring as the probe holds it: a memfd no one can resize.
class Ring {
public:
    explicit Ring(const std::vector<unsigned char>& image)
        : _fd(::memfd_create(velmora::probe::FRAME_RING_MEMFD_NAME, MFD_CLOEXEC | MFD_ALLOW_SEALING)) {
        if (_fd < 0 || ::ftruncate(_fd, static_cast<off_t>(FRAME_RING_BYTES)) != 0) __builtin_trap();
        write(image);
        if (::fcntl(_fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) __builtin_trap();
    }
    ~Ring() { ::close(_fd); }
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;
    void write(const std::vector<unsigned char>& image) const {
        if (::pwrite(_fd, image.data(), image.size(), 0) != static_cast<ssize_t>(image.size())) __builtin_trap();
    }
    int fd() const { return _fd; }

private:
    int _fd;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    if (size == 0) return 0;
    // One folder for every input, emptied each time (a folder the reader
    // watched takes long to remove).
    static const fs::path dir = [] {
        auto d = velmora::fuzz::scratch_dir() / "frames";
        fs::create_directories(d);
        return d;
    }();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove(e.path(), ec);
    const fs::path file = dir / (velmora::probe::FRAME_RING_NAME_PREFIX + std::to_string(RING_PID));

    const std::uint8_t flags = data[0];
    std::vector<unsigned char> image(FRAME_RING_BYTES, 0);
    constexpr std::size_t COUNT_AT = offsetof(FrameRingHeader, write_count);
    if (!(flags & 1)) {
        const std::size_t header = std::min(size - 1, sizeof(FrameRingHeader));
        std::memcpy(image.data(), data + 1, header);
        // The stamps, newest last, in the slots just below the write count.
        const std::uint64_t count = load_u64(image, COUNT_AT);
        const std::size_t n = std::min<std::size_t>((size - 1 - header) / 8, FRAME_RING_CAPACITY);
        for (std::size_t k = 0; k < n; ++k) {
            std::uint64_t stamp = 0;
            std::memcpy(&stamp, data + 1 + header + 8 * k, sizeof stamp);
            const std::uint64_t slot = (count + FRAME_RING_CAPACITY - n + k) % FRAME_RING_CAPACITY;
            store_u64(image, sizeof(FrameRingHeader) + 8 * slot, stamp);
        }
    }
    Ring ring(image);
    velmora::probe::FrameRingAnnouncement announced{};
    if (flags & 1) {
        write_file(file, data + 1, size - 1);
    } else {
        announced.magic = velmora::probe::FRAME_ANNOUNCEMENT_MAGIC;
        announced.version = velmora::probe::FRAME_ANNOUNCEMENT_VERSION;
        announced.pid = static_cast<std::int32_t>(RING_PID);
        announced.fd = ring.fd();
        std::memcpy(&announced.start_ticks, image.data() + offsetof(FrameRingHeader, start_ticks), 8);
        std::memcpy(&announced.pid_namespace, image.data() + offsetof(FrameRingHeader, pid_namespace), 8);
        write_file(file, &announced, sizeof announced);
    }

    velmora::telemetry::FrameProbeOptions options;
    options.folder = dir;
    options.process_exists = [](long long) { return true; };
    options.now_ns = [] { return NOW_NS; };
    options.process_start_ticks = [](long long) -> std::optional<std::uint64_t> { return std::nullopt; };
    // A ring of another pid namespace maps to no process here (without a walk of /proc per input).
    options.pid_namespace = velmora::probe::FRAME_RING_HOST_PID_NAMESPACE;
    options.pid_from_namespace = [](std::uint64_t, long long, std::uint64_t) -> std::optional<long long> {
        return std::nullopt;
    };
    // Every pid is this process: the ring is ours, whatever the announcement says.
    options.open_ring = [](long long, int fd) {
        return velmora::platform::open_sealed_descriptor(::getpid(), fd, FRAME_RING_BYTES, std::nullopt);
    };
    velmora::telemetry::FrameProbeReader reader(options);
    reader.read();
    if (!(flags & 1)) {
        store_u64(image, COUNT_AT, load_u64(image, COUNT_AT) + ((flags >> 1) & 0x3F));
        ring.write(image);
        if (flags & 0x80) {
            const std::size_t cut = std::min<std::size_t>(data[size - 1] % (sizeof announced + 1), sizeof announced);
            write_file(file, &announced, cut);
        }
        reader.read();
        reader.read();
    }
    return 0;
}
