#pragma once
// A /proc file that several sources of one collector poll read (/proc/stat
// and /proc/meminfo serve both the sensor tree and the user-mode sensors):
// the first reader of a poll reads it, the others of the same poll get that
// same content. Polls are at least 500 ms apart and the readers of one poll
// follow each other within a millisecond, so content younger than FRESH_S
// belongs to the poll in progress.
#include <filesystem>
#include <mutex>
#include <string>

#include "common/clock.hpp"
#include "platform/linux/kept_file.hpp"

namespace velmora::platform::linux_detail {

class SharedProcFile {
public:
    static constexpr double FRESH_S = 0.1;  // s a reading is handed out again

    // `first_bytes` 0: the whole file; else one read of at most that many
    // bytes (the first line of /proc/stat is all anyone needs of it).
    SharedProcFile(std::filesystem::path path, std::size_t first_bytes, const common::Clock& clock);

    // The content of this poll into `out`; false when the file cannot be read.
    bool read(std::string& out);

private:
    std::mutex _lock;  // the polling thread and the occasional reader elsewhere
    std::filesystem::path _path;
    std::size_t _first_bytes;
    const common::Clock& _clock;
    KeptFile _file;
    std::string _content;
    bool _valid = false;
    double _read_at = 0;  // monotonic s of _content
};

// The process-wide readers of the real /proc/stat and /proc/meminfo.
SharedProcFile& shared_proc_stat();
SharedProcFile& shared_proc_meminfo();

}  // namespace velmora::platform::linux_detail
