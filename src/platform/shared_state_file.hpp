#pragma once
// A small fixed-size file that Velmora publishes in the shared-memory folder
// for other programs of the same user (the frame probe's overlay reads its
// state there). Written in place, so a reader's open file always sees the
// latest bytes; mode 0600, never through a link, never another user's file.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace velmora::platform {

class SharedStateFile {
public:
    virtual ~SharedStateFile() = default;
    // Writes `n` bytes at `offset`; false when the write failed. A file that
    // was removed or replaced since the last write is made again first.
    virtual bool write_at(std::size_t offset, const void* data, std::size_t n) = 0;
};

// Creates or opens `folder`/`prefix`<uid> (this user's id, in decimal) with
// `size` bytes (cut or grown to it). Null where there is no such folder
// (Windows), or the entry is a link, not a regular file, or not this user's.
// Never throws.
std::unique_ptr<SharedStateFile> open_shared_state_file(const std::filesystem::path& folder, const std::string& prefix,
                                                        std::size_t size);

}  // namespace velmora::platform
