#include "platform/atomic_file.hpp"
#include "common/log.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace velmora::platform {
namespace fs = std::filesystem;

namespace {
// UTF-8 text of a path for messages; path::string() may throw on Windows for
// names outside the ANSI code page.
std::string path_text(const fs::path& p) {
    auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}
}  // namespace

const char* native_newline() {
#ifdef _WIN32
    return "\r\n";
#else
    return "\n";
#endif
}

std::string to_native_newlines(std::string_view text) {
#ifdef _WIN32
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
#else
    return std::string(text);
#endif
}

bool copy_file_aside(const fs::path& from, const fs::path& to) {
    fs::path tmp = to;
    tmp += ".tmp";
    std::error_code ignored;
    try {
        {
            std::ifstream in(from, std::ios::binary);
            if (!in) return false;
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            if (!out) return false;
            static constexpr std::size_t CHUNK = 1 << 16;  // bytes
            std::vector<char> buf(CHUNK);
            while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
                if (!out.write(buf.data(), in.gcount())) break;
            }
            out.close();
            if (in.bad() || !out) {
                fs::remove(tmp, ignored);
                return false;
            }
        }
        std::error_code ec;
        fs::rename(tmp, to, ec);
        if (ec) fs::remove(tmp, ignored);
        return !ec;
    } catch (...) {
        common::log_caught("atomic_file copy_file_aside");
        fs::remove(tmp, ignored);
        return false;
    }
}

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) data.append(buf, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return std::nullopt;
    return data;
}

std::optional<std::string> read_small_file(const fs::path& path, std::size_t max_bytes) {
#ifdef _WIN32
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data(max_bytes, '\0');
    in.read(data.data(), static_cast<std::streamsize>(max_bytes));
    data.resize(static_cast<std::size_t>(in.gcount()));
    return data;
#else
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string data;
    char buf[4096];
    while (data.size() < max_bytes) {
        ssize_t n = ::read(fd, buf, std::min(sizeof buf, max_bytes - data.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
#endif
}

#ifdef _WIN32
std::optional<std::string> atomic_write_file(const fs::path& target, std::string_view data,
                                             const std::optional<fs::path>& temp_path) {
    fs::path tmp = temp_path ? *temp_path : fs::path(target.wstring() + L".tmp");
    HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "cannot create " + path_text(tmp) + " (error " + std::to_string(GetLastError()) + ")";
    const char* p = data.data();
    std::size_t left = data.size();
    bool ok = true;
    while (left > 0) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) {
            ok = false;
            break;
        }
        p += written;
        left -= written;
    }
    if (ok) ok = FlushFileBuffers(h) != 0;
    CloseHandle(h);
    if (!ok) {
        DeleteFileW(tmp.c_str());
        return "cannot write " + path_text(tmp);
    }
    // Another program (an antivirus, a sync client, an editor) may hold the
    // target for a moment; retry briefly before giving up.
    DWORD err = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return std::nullopt;
        err = GetLastError();
        if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    DeleteFileW(tmp.c_str());
    return "cannot replace " + path_text(target) + " (error " + std::to_string(err) + ")";
}
#else
std::optional<std::string> atomic_write_file(const fs::path& target, std::string_view data,
                                             const std::optional<fs::path>& temp_path) {
    fs::path tmp = temp_path ? *temp_path : fs::path(path_text(target) + ".tmp");
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot create " + path_text(tmp) + ": " + std::strerror(errno);
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return "cannot write " + path_text(tmp) + ": " + why;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // Closed whatever fsync says, so a failing disk does not leak a descriptor per save.
    const bool synced = ::fsync(fd) == 0;
    const int sync_errno = errno;
    const bool closed = ::close(fd) == 0;
    if (!synced || !closed) {
        std::string why = std::strerror(synced ? errno : sync_errno);
        ::unlink(tmp.c_str());
        return "cannot flush " + path_text(tmp) + ": " + why;
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        std::string why = std::strerror(errno);
        ::unlink(tmp.c_str());
        return "cannot replace " + path_text(target) + ": " + why;
    }
    // The rename itself lives in the folder; sync it so it survives a power cut.
    auto dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return std::nullopt;
}
#endif

}  // namespace velmora::platform
