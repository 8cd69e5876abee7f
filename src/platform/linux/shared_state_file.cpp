#include "platform/shared_state_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::platform {
namespace {

class LinuxSharedStateFile final : public SharedStateFile {
public:
    LinuxSharedStateFile(std::filesystem::path path, std::size_t size) : _path(std::move(path)), _size(size) {}
    ~LinuxSharedStateFile() override {
        if (_fd >= 0) ::close(_fd);
    }
    bool open_file() {
        if (_fd >= 0) ::close(_fd);
        _fd = ::open(_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (_fd < 0) return false;
        struct stat st;
        if (::fstat(_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
            (st.st_size != static_cast<off_t>(_size) && ::ftruncate(_fd, static_cast<off_t>(_size)) != 0) ||
            ::fchmod(_fd, 0600) != 0) {
            ::close(_fd);
            _fd = -1;
            return false;
        }
        _inode = st.st_ino;
        return true;
    }
    bool write_at(std::size_t offset, const void* data, std::size_t n) override {
        if (offset + n > _size) return false;
        struct stat st;
        const bool same = _fd >= 0 && ::lstat(_path.c_str(), &st) == 0 && st.st_ino == _inode;
        if (!same && !open_file()) return false;
        return ::pwrite(_fd, data, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
    }

private:
    std::filesystem::path _path;
    std::size_t _size;
    int _fd = -1;
    ino_t _inode = 0;
};

}  // namespace

std::unique_ptr<SharedStateFile> open_shared_state_file(const std::filesystem::path& folder, const std::string& prefix,
                                                        std::size_t size) {
    if (folder.empty() || prefix.find('/') != std::string::npos) return nullptr;
    try {
        auto f = std::make_unique<LinuxSharedStateFile>(folder / (prefix + std::to_string(::getuid())), size);
        if (!f->open_file()) return nullptr;
        return f;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace velmora::platform
