#include "platform/shared_objects.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace velmora::platform {
namespace {

class LinuxView final : public SharedObjectView {
public:
    LinuxView(int fd, void* addr, std::size_t size, std::uint64_t ino, uid_t owner)
        : _fd(fd), _addr(addr), _size(size), _ino(ino), _owner(owner) {}
    ~LinuxView() override {
        ::munmap(_addr, _size);
        ::close(_fd);
    }
    LinuxView(const LinuxView&) = delete;
    LinuxView& operator=(const LinuxView&) = delete;
    const void* data() const override { return _addr; }
    std::size_t size() const override { return _size; }
    std::uint64_t identity() const override { return _ino; }
    bool intact() const override {
        struct stat st {};
        if (::fstat(_fd, &st) != 0) return false;
        return S_ISREG(st.st_mode) && st.st_uid == _owner && static_cast<std::size_t>(st.st_size) == _size;
    }

private:
    int _fd;
    void* _addr;
    std::size_t _size;
    std::uint64_t _ino;
    uid_t _owner;
};

// inotify on the folder: a poll that finds nothing costs one read that
// fails with EAGAIN, against opening and reading the folder.
class InotifyWatch final : public FolderWatch {
public:
    explicit InotifyWatch(int fd) : _fd(fd) {}
    ~InotifyWatch() override { ::close(_fd); }
    InotifyWatch(const InotifyWatch&) = delete;
    InotifyWatch& operator=(const InotifyWatch&) = delete;
    bool changed() override {
        bool any = std::exchange(_first, false);
        alignas(inotify_event) char buf[4096];
        for (;;) {
            ssize_t n = ::read(_fd, buf, sizeof buf);
            if (n > 0) {
                any = true;  // every event asked for is a change of the entries (or an overflow)
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // EAGAIN: drained. Any other failure: the watch cannot be trusted.
            if (n < 0 && errno != EAGAIN) any = true;
            return any;
        }
    }

private:
    int _fd;
    bool _first = true;
};

}  // namespace

std::unique_ptr<FolderWatch> watch_folder(const std::filesystem::path& folder) {
    try {
        int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0) return nullptr;
        const std::uint32_t events =
            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        if (::inotify_add_watch(fd, folder.c_str(), events) < 0) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<InotifyWatch>(fd);
    } catch (...) {
        return nullptr;
    }
}

std::filesystem::path shared_memory_folder() { return "/dev/shm"; }

std::vector<SharedObjectEntry> list_shared_objects(const std::filesystem::path& folder, std::string_view prefix,
                                                   std::size_t max_entries) {
    std::vector<SharedObjectEntry> out;
    try {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return out;
        while (out.size() < max_entries) {
            errno = 0;
            dirent* e = ::readdir(dir);
            if (!e) break;
            if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
            std::string_view name(e->d_name);
            if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
            out.push_back({std::string(name), static_cast<std::uint64_t>(e->d_ino)});
        }
        ::closedir(dir);
    } catch (...) {
        out.clear();
    }
    return out;
}

std::unique_ptr<SharedObjectView> open_shared_object(const std::filesystem::path& folder, const std::string& name,
                                                     std::size_t size, std::optional<std::uint32_t> owner_uid) {
    try {
        if (name.empty() || name.find('/') != std::string::npos || size == 0) return nullptr;
        const std::filesystem::path path = folder / name;
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return nullptr;
        struct stat st {};
        const uid_t owner = owner_uid ? static_cast<uid_t>(*owner_uid) : ::geteuid();
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != owner ||
            static_cast<std::size_t>(st.st_size) != size) {
            ::close(fd);
            return nullptr;
        }
        void* addr = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (addr == MAP_FAILED) {
            ::close(fd);
            return nullptr;
        }
        auto view = std::make_unique<LinuxView>(fd, addr, size, static_cast<std::uint64_t>(st.st_ino), owner);
        return view;
    } catch (...) {
        return nullptr;
    }
}

bool process_exists(long long pid) {
    if (pid <= 0 || pid > 0x7fffffffLL) return false;
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    return errno == EPERM;
}

std::uint64_t monotonic_ns() {
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace velmora::platform
