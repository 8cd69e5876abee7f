// A frame ring as any program of the user could leave it in the shared-memory
// folder: the header and the stamps the reader copies, read twice (a fresh
// ring, then the same ring after the count moved on).
//
// Input: byte 0 holds the flags. Bit 0 set: the rest is the file as it is,
// any size. Otherwise the next 256 bytes are the header and the bytes after
// them the newest stamps, laid into the slots the header's write count points
// at; bits 1-6 are how far the count moves before the second read, and bit 7
// set cuts the file short between the reads (to the length the last two
// bytes give), as another program of the user may do while a ring is read.
#include <sys/stat.h>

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

void write_file(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ::chmod(path.c_str(), 0600);
}

std::uint64_t load_u64(const std::vector<unsigned char>& b, std::size_t at) {
    std::uint64_t v = 0;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

void store_u64(std::vector<unsigned char>& b, std::size_t at, std::uint64_t v) { std::memcpy(b.data() + at, &v, sizeof v); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    if (size == 0) return 0;
    const fs::path dir = velmora::fuzz::scratch_dir() / "frames";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    const fs::path file = dir / ("velmora-frames-" + std::to_string(RING_PID));

    const std::uint8_t flags = data[0];
    std::vector<unsigned char> image;
    constexpr std::size_t COUNT_AT = offsetof(FrameRingHeader, write_count);
    if (flags & 1) {
        image.assign(data + 1, data + size);
    } else {
        image.assign(FRAME_RING_BYTES, 0);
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
    write_file(file, image);

    velmora::telemetry::FrameProbeOptions options;
    options.folder = dir;
    options.process_exists = [](long long) { return true; };
    options.now_ns = [] { return NOW_NS; };
    velmora::telemetry::FrameProbeReader reader(options);
    reader.read();
    if (!(flags & 1) && image.size() >= COUNT_AT + 8) {
        store_u64(image, COUNT_AT, load_u64(image, COUNT_AT) + ((flags >> 1) & 0x3F));
        if (flags & 0x80) {
            std::size_t cut = size >= 3 ? (std::size_t{data[size - 2]} << 8 | data[size - 1]) : 0;
            image.resize(std::min(image.size(), cut * 2));  // 0 .. 128 KiB: below, within and past the header
        }
        write_file(file, image);
        reader.read();
        reader.read();
    }
    return 0;
}
