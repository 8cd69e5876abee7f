#pragma once
// Shared-memory objects that other programs of this user publish (the frame
// probe's rings): listed, opened read-only and mapped for as long as the
// reader keeps them. On systems without a shared-memory folder (Windows)
// nothing is ever listed or opened.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// The folder behind POSIX shared-memory names ("/dev/shm"); empty where none exists.
std::filesystem::path shared_memory_folder();

struct SharedObjectEntry {
    std::string name;            // file name in the folder, without any '/'
    std::uint64_t identity = 0;  // inode: a re-created object with the same name differs
};

// Regular entries of `folder` whose names start with `prefix`, at most
// `max_entries` of them. Never throws; an unreadable folder gives none.
std::vector<SharedObjectEntry> list_shared_objects(const std::filesystem::path& folder, std::string_view prefix,
                                                   std::size_t max_entries);

// Whether a folder's entries may have changed (an entry added, removed or
// renamed) since the last ask: lets a reader that polls a folder list it only
// when it changed. The first ask, and any ask after the watch lost track
// (its event queue overflowed), says changed.
class FolderWatch {
public:
    virtual ~FolderWatch() = default;
    virtual bool changed() = 0;
};

// Null where the folder cannot be watched: the caller lists it every time.
std::unique_ptr<FolderWatch> watch_folder(const std::filesystem::path& folder);

// A read-only mapping of one object, unmapped with the object.
class SharedObjectView {
public:
    virtual ~SharedObjectView() = default;
    virtual const void* data() const = 0;
    virtual std::size_t size() const = 0;
    virtual std::uint64_t identity() const = 0;
    // The file still has the mapped size and owner. Reading the mapping of a
    // file that was cut short faults, so readers ask this before each read.
    virtual bool intact() const = 0;
};

// Opens `folder`/`name` (never following a link) when it is a regular file
// owned by `owner_uid` (absent: this process's effective user) with exactly
// `size` bytes, and maps it read-only. Null on any failure. Never throws.
std::unique_ptr<SharedObjectView> open_shared_object(const std::filesystem::path& folder, const std::string& name,
                                                     std::size_t size, std::optional<std::uint32_t> owner_uid);

// True while a process with this id exists (also one we may not signal).
bool process_exists(long long pid);

// CLOCK_MONOTONIC in ns: the clock the frame probe stamps presents with.
std::uint64_t monotonic_ns();

}  // namespace velmora::platform
