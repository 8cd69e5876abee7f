#pragma once
// Shared-memory objects that other programs of this user publish (the frame
// probe's announcements in the shared-memory folder, and the sealed rings the
// games hold): listed, opened read-only and read for as long as the reader
// keeps them. On systems without a shared-memory folder (Windows) nothing is
// ever listed or opened.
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

// One object opened read-only. Its content is copied out with pread, never
// mapped: another program of the user may cut the file short, grow it,
// replace or unlink it at any moment, and a copy then comes back short
// instead of faulting the reader (a mapping past the file's end raises SIGBUS).
class SharedObjectFile {
public:
    virtual ~SharedObjectFile() = default;
    virtual std::uint64_t identity() const = 0;
    // Copies `size` bytes from `offset` into `out`; false when the file does
    // not hold them all now. Never throws.
    virtual bool read_at(std::uint64_t offset, void* out, std::size_t size) const = 0;
};

// Opens `folder`/`name` (never following a link) when it is a regular file
// owned by `owner_uid` (absent: this process's effective user) with exactly
// `size` bytes. Null on any failure. Never throws.
std::unique_ptr<SharedObjectFile> open_shared_object(const std::filesystem::path& folder, const std::string& name,
                                                     std::size_t size, std::optional<std::uint32_t> owner_uid);

// A file that process `pid` holds as descriptor `fd` (/proc/<pid>/fd/<fd>),
// opened read-only when it is a regular file owned by `owner_uid` (absent:
// this process's effective user) with exactly `size` bytes and a size sealed
// for good (F_SEAL_SHRINK and F_SEAL_GROW: a memfd no one can cut short or
// grow). Only such a file is opened at all, so a descriptor that names a
// device, a pipe or a socket is never touched.
struct SealedDescriptor {
    std::unique_ptr<SharedObjectFile> file;  // null on any failure
    // The kernel refused to let us see the process's descriptors (it is not
    // dumpable: a set-id program, or one that asked for it).
    bool denied = false;
};
SealedDescriptor open_sealed_descriptor(long long pid, int fd, std::size_t size,
                                        std::optional<std::uint32_t> owner_uid);

// Removes `folder`/`name` when it is still the object `identity` names and
// belongs to this process's effective user; false otherwise. Never throws.
bool remove_shared_object(const std::filesystem::path& folder, const std::string& name, std::uint64_t identity);

// The start time of a process in clock ticks after boot (the 22nd field of
// /proc/<pid>/stat), absent when it does not exist or cannot be read. With
// the pid, it tells a process from a later one that reuses its pid.
std::optional<std::uint64_t> process_start_ticks(long long pid);

// The inode of this process's pid namespace; 0 where unknown.
std::uint64_t own_pid_namespace();

// The pid in this process's numbering of the process that is `ns_pid` in pid
// namespace `pid_namespace` and started at `start_ticks` (0: any start), from
// the NSpid lines of /proc/<pid>/status; absent when no such process is seen.
// Reads every process's status: called once per ring from another namespace.
std::optional<long long> pid_from_namespace(std::uint64_t pid_namespace, long long ns_pid, std::uint64_t start_ticks);

// True while a process with this id exists (also one we may not signal).
bool process_exists(long long pid);

// CLOCK_MONOTONIC in ns: the clock the frame probe stamps presents with.
std::uint64_t monotonic_ns();

}  // namespace velmora::platform
