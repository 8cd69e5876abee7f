/*
 * Reads CPU times and memory status out of the /proc text and leaves the decoding to the parse
 * functions. Two readers open the files under a root the caller chooses; the "this poll" pair
 * takes text from the process-wide shared readers, so nearby callers parse the same content. An
 * unreadable file gives no value.
 */
#include "platform/atomic_file.hpp"
#include "platform/system_stats.hpp"
#include "platform/linux/shared_proc_file.hpp"

namespace velmora::platform {

std::optional<CpuTimes> read_cpu_times(const std::filesystem::path& proc_root) {
    // The first line is all we need; 4 KiB holds it on any machine.
    auto text = platform::read_small_file(proc_root / "stat", 4096);
    if (!text) return std::nullopt;
    return parse_system_cpu_line(*text);
}

std::optional<MemoryStatus> read_memory_status(const std::filesystem::path& proc_root) {
    auto text = platform::read_small_file(proc_root / "meminfo", 1 << 16);
    if (!text) return std::nullopt;
    return parse_meminfo(*text);
}

std::optional<CpuTimes> read_cpu_times_this_poll() {
    std::string text;
    if (!linux_detail::shared_proc_stat().read(text)) return std::nullopt;
    return parse_system_cpu_line(text);
}

std::optional<MemoryStatus> read_memory_status_this_poll() {
    std::string text;
    if (!linux_detail::shared_proc_meminfo().read(text)) return std::nullopt;
    return parse_meminfo(text);
}

}  // namespace velmora::platform
