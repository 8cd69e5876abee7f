/*
 * Serves the text of a /proc file to several callers from one cached reading. Under the lock, a
 * call copies out the cached text while it is fresh and otherwise reads again through the kept
 * file. A failed reading drops that file and the cache together, so the next call starts with a
 * new open.
 */
#include "platform/linux/shared_proc_file.hpp"

namespace velmora::platform::linux_detail {

SharedProcFile::SharedProcFile(std::filesystem::path path, std::size_t first_bytes, const common::Clock& clock)
    : _path(std::move(path)), _first_bytes(first_bytes), _clock(clock) {}

bool SharedProcFile::read(std::string& out) {
    std::lock_guard guard(_lock);
    const double now = _clock.monotonic();
    // A reading taken at 10.00 still serves a call at 10.05 but not one at 10.20.
    if (_valid && now >= _read_at && now - _read_at < FRESH_S) {
        out.assign(_content);
        return true;
    }
    // Kept open; opened again only after a failure.
    if (!_file.valid()) _file = KeptFile(_path);
    bool ok = false;
    if (_first_bytes > 0) {
        _content.resize(_first_bytes);
        auto text = _file.read(_content.data(), _content.size());
        ok = !text.empty();
        _content.resize(text.size());
    } else {
        ok = _file.read_all(_content);
        _content.resize(ok ? _file.last_length() : 0);
    }
    if (!ok) {
        _file = KeptFile();
        _valid = false;
        return false;
    }
    _valid = true;
    _read_at = now;
    out.assign(_content);
    return true;
}

SharedProcFile& shared_proc_stat() {
    static SharedProcFile file("/proc/stat", 4096, common::system_clock());
    return file;
}

SharedProcFile& shared_proc_meminfo() {
    static SharedProcFile file("/proc/meminfo", 0, common::system_clock());
    return file;
}

}  // namespace velmora::platform::linux_detail
