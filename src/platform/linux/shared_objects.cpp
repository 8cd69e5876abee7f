#include "platform/shared_objects.hpp"
#include "platform/linux/kept_file.hpp"
#include "platform/linux/proc_process_table.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

namespace velmora::platform {
namespace {

class LinuxFile final : public SharedObjectFile {
public:
    LinuxFile(int fd, std::uint64_t ino) : _fd(fd), _ino(ino) {}
    ~LinuxFile() override { ::close(_fd); }
    LinuxFile(const LinuxFile&) = delete;
    LinuxFile& operator=(const LinuxFile&) = delete;
    std::uint64_t identity() const override { return _ino; }
    bool read_at(std::uint64_t offset, void* out, std::size_t size) const override {
        auto* to = static_cast<char*>(out);
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::pread(_fd, to + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;  // the file ends before: cut short meanwhile
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int _fd;
    std::uint64_t _ino;
};

// Decimal digits at `p`; absent when there are none.
std::optional<std::uint64_t> digits_at(std::string_view text, std::size_t p) {
    std::uint64_t v = 0;
    const char* begin = text.data() + p;
    auto [end, ec] = std::from_chars(begin, text.data() + text.size(), v);
    if (ec != std::errc() || end == begin) return std::nullopt;
    return v;
}

// A small /proc file, one read into `buf`.
std::string_view read_proc_file(const std::string& path, char* buf, std::size_t size) {
    return linux_detail::KeptFile(path).read(buf, size);
}

// "pid:[4026531836]" → 4026531836.
std::uint64_t namespace_inode(const std::string& link) {
    char buf[64];
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n <= 0) return 0;
    std::string_view text(buf, static_cast<std::size_t>(n));
    auto open = text.find('[');
    if (open == std::string_view::npos) return 0;
    return digits_at(text, open + 1).value_or(0);
}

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

std::unique_ptr<SharedObjectFile> open_shared_object(const std::filesystem::path& folder, const std::string& name,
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
        return std::make_unique<LinuxFile>(fd, static_cast<std::uint64_t>(st.st_ino));
    } catch (...) {
        return nullptr;
    }
}

SealedDescriptor open_sealed_descriptor(long long pid, int fd, std::size_t size,
                                        std::optional<std::uint32_t> owner_uid) {
    SealedDescriptor out;
    try {
        if (pid <= 0 || pid > 0x7fffffffLL || fd < 0 || size == 0) return out;
        const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
        const uid_t owner = owner_uid ? static_cast<uid_t>(*owner_uid) : ::geteuid();
        // What the descriptor names, before anything is opened: opening a
        // device or a FIFO may have effects of its own.
        struct stat before {};
        if (::stat(path.c_str(), &before) != 0) {
            out.denied = errno == EACCES || errno == EPERM;
            return out;
        }
        if (!S_ISREG(before.st_mode) || before.st_uid != owner || static_cast<std::size_t>(before.st_size) != size)
            return out;
        int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (file < 0) {
            out.denied = errno == EACCES || errno == EPERM;
            return out;
        }
        constexpr int SIZE_SEALS = F_SEAL_SHRINK | F_SEAL_GROW;
        struct stat st {};
        const int seals = ::fcntl(file, F_GET_SEALS);
        if (::fstat(file, &st) != 0 || st.st_dev != before.st_dev || st.st_ino != before.st_ino ||
            static_cast<std::size_t>(st.st_size) != size || seals < 0 || (seals & SIZE_SEALS) != SIZE_SEALS) {
            ::close(file);
            return out;
        }
        out.file = std::make_unique<LinuxFile>(file, static_cast<std::uint64_t>(st.st_ino));
    } catch (...) {
        out.file.reset();
    }
    return out;
}

bool remove_shared_object(const std::filesystem::path& folder, const std::string& name, std::uint64_t identity) {
    try {
        if (name.empty() || name.find('/') != std::string::npos) return false;
        const std::filesystem::path path = folder / name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
            static_cast<std::uint64_t>(st.st_ino) != identity)
            return false;
        return ::unlink(path.c_str()) == 0;
    } catch (...) {
        return false;
    }
}

std::optional<std::uint64_t> process_start_ticks(long long pid) {
    try {
        if (pid <= 0 || pid > 0x7fffffffLL) return std::nullopt;
        char buf[1024];
        auto text = read_proc_file("/proc/" + std::to_string(pid) + "/stat", buf, sizeof buf);
        if (text.empty()) return std::nullopt;  // no such process
        auto stat = parse_proc_stat(text);
        if (!stat) return std::nullopt;
        return stat->start_ticks;
    } catch (...) {
        return std::nullopt;
    }
}

std::uint64_t own_pid_namespace() { return namespace_inode("/proc/self/ns/pid"); }

std::optional<long long> pid_from_namespace(std::uint64_t pid_namespace, long long ns_pid, std::uint64_t start_ticks) {
    try {
        if (pid_namespace == 0 || ns_pid <= 0) return std::nullopt;
        DIR* dir = ::opendir("/proc");
        if (!dir) return std::nullopt;
        std::optional<long long> found;
        char buf[4096];
        while (!found) {
            dirent* e = ::readdir(dir);
            if (!e) break;
            long long pid = 0;
            std::string_view name(e->d_name);
            auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
            if (ec != std::errc() || end != name.data() + name.size() || pid <= 0) continue;
            const std::string base = "/proc/" + std::string(name);
            if (namespace_inode(base + "/ns/pid") != pid_namespace) continue;
            auto status = read_proc_file(base + "/status", buf, sizeof buf);
            auto at = status.find("\nNSpid:");
            if (at == std::string_view::npos) continue;
            auto line = status.substr(at + 8, status.find('\n', at + 8) - (at + 8));
            auto last = line.find_last_of(" \t");
            auto inner = digits_at(line, last == std::string_view::npos ? 0 : last + 1);
            if (!inner || static_cast<long long>(*inner) != ns_pid) continue;
            if (start_ticks != 0 && process_start_ticks(pid) != start_ticks) continue;
            found = pid;
        }
        ::closedir(dir);
        return found;
    } catch (...) {
        return std::nullopt;
    }
}

bool process_exists(long long pid) {
    if (pid <= 0 || pid > 0x7fffffffLL) return false;
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    return errno == EPERM;
}

std::uint64_t monotonic_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace velmora::platform
