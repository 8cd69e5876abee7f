#include "telemetry/rtss_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "telemetry/foreground.hpp"
#include "telemetry/process_names.hpp"
#include "common/text.hpp"
#include "platform/shared_memory.hpp"
#include "common/log.hpp"

namespace velmora::telemetry {
namespace {

// Offsets inside one application entry.
constexpr std::size_t ENTRY_PID = 0;
constexpr std::size_t ENTRY_NAME = 4;
constexpr std::size_t ENTRY_NAME_LEN = 260;
constexpr std::size_t ENTRY_TIME0 = 268;
constexpr std::size_t ENTRY_TIME1 = 272;
constexpr std::size_t ENTRY_FRAMES = 276;
constexpr std::size_t ENTRY_FRAME_TIME = 280;

// Little-endian, whatever the host; callers have checked the bounds.
std::uint32_t u32_at(std::span<const unsigned char> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

bool has_window(std::uint32_t time0, std::uint32_t time1, std::uint32_t frames) {
    return time0 > 0 && time1 > time0 && frames > 0;
}

std::optional<std::string> entry_name(std::span<const unsigned char> entry) {
    const char* field = reinterpret_cast<const char*>(entry.data() + ENTRY_NAME);
    std::size_t len = 0;
    while (len < ENTRY_NAME_LEN && field[len] != '\0') ++len;  // a field without NUL is used whole
    std::string text = common::trim(common::repair_utf8(std::string_view(field, len)));
    auto name = display_process_name(text);
    if (name && name->empty()) return std::nullopt;
    return name;
}

}  // namespace

std::optional<RtssHeader> parse_rtss_header(std::span<const unsigned char> image) {
    if (image.size() < RTSS_HEADER_COPY) return std::nullopt;
    RtssHeader h;
    h.signature = u32_at(image, 0);
    if (h.signature != RTSS_SIGNATURE) return std::nullopt;
    h.version = u32_at(image, 4);
    h.app_entry_size = u32_at(image, 8);
    h.app_arr_offset = u32_at(image, 12);
    h.app_arr_size = u32_at(image, 16);
    return h;
}

std::optional<std::size_t> rtss_entries_extent(const RtssHeader& h) {
    if (h.version < RTSS_MIN_VERSION) return std::nullopt;
    if (h.app_entry_size < RTSS_ENTRY_MIN_SIZE) return std::nullopt;
    if (h.app_arr_size == 0 || h.app_arr_size > RTSS_MAX_ENTRIES) return std::nullopt;
    // At most 2^32 + 4096 × 2^32: no overflow in 64 bits.
    std::uint64_t total = std::uint64_t{h.app_arr_offset} + std::uint64_t{h.app_arr_size} * h.app_entry_size;
    if (total == 0 || total > RTSS_MAX_IMAGE) return std::nullopt;
    return static_cast<std::size_t>(total);
}

std::optional<double> rtss_entry_fps(std::uint32_t time0, std::uint32_t time1, std::uint32_t frames,
                                     std::uint32_t frame_time_us) {
    if (has_window(time0, time1, frames)) {
        double fps = static_cast<double>(frames) * 1000.0 / static_cast<double>(time1 - time0);
        if (fps > 0.0 && fps < 10000.0) return fps;
    }
    if (frame_time_us > 0) {
        double fps = 1000000.0 / static_cast<double>(frame_time_us);
        if (fps > 0.0 && fps < 10000.0) return fps;
    }
    return std::nullopt;
}

std::optional<double> rtss_entry_frametime_ms(std::uint32_t time0, std::uint32_t time1, std::uint32_t frames,
                                              std::uint32_t frame_time_us) {
    if (frame_time_us > 0) return static_cast<double>(frame_time_us) / 1000.0;
    if (has_window(time0, time1, frames)) return static_cast<double>(time1 - time0) / static_cast<double>(frames);
    return std::nullopt;
}

std::vector<RtssMetrics> scan_rtss_apps(std::span<const unsigned char> image) {
    std::vector<RtssMetrics> apps;
    auto header = parse_rtss_header(image);
    if (!header) return apps;
    auto extent = rtss_entries_extent(*header);
    if (!extent) return apps;
    // Only the bytes the header accounts for are scanned, and never more than we hold.
    std::span<const unsigned char> bytes = image.first(std::min(image.size(), *extent));
    std::array<unsigned char, RTSS_ENTRY_MIN_SIZE> copy{};
    const std::span<const unsigned char> entry(copy);
    for (std::uint32_t i = 0; i < header->app_arr_size; ++i) {
        std::uint64_t start = std::uint64_t{header->app_arr_offset} + std::uint64_t{i} * header->app_entry_size;
        if (start > bytes.size() || bytes.size() - start < RTSS_ENTRY_MIN_SIZE) break;
        // One copy of the 284 bytes read, so RTSS writing meanwhile cannot
        // make one field disagree with what was checked a moment before.
        std::memcpy(copy.data(), bytes.data() + start, RTSS_ENTRY_MIN_SIZE);
        std::uint32_t pid = u32_at(entry, ENTRY_PID);
        if (pid == 0) continue;
        std::uint32_t t0 = u32_at(entry, ENTRY_TIME0);
        std::uint32_t t1 = u32_at(entry, ENTRY_TIME1);
        std::uint32_t frames = u32_at(entry, ENTRY_FRAMES);
        std::uint32_t ft = u32_at(entry, ENTRY_FRAME_TIME);
        RtssMetrics m;
        m.process_name = entry_name(entry);
        m.process_pid = pid;
        m.fps = rtss_entry_fps(t0, t1, frames, ft);
        if (m.fps) {
            m.frametime_ms = rtss_entry_frametime_ms(t0, t1, frames, ft);
        } else if (!m.process_name) {
            continue;
        }
        apps.push_back(std::move(m));
    }
    return apps;
}

RtssMetrics choose_rtss_app(const std::vector<RtssMetrics>& apps, std::optional<long long> target_pid) {
    if (target_pid && *target_pid != 0) {
        for (const auto& app : apps)
            if (app.fps && app.process_pid == *target_pid) return app;
    }
    const RtssMetrics* best = nullptr;
    for (const auto& app : apps)
        if (app.fps && (!best || *app.fps > *best->fps)) best = &app;
    if (best) return *best;
    for (const auto& app : apps)
        if (app.process_name && !app.process_name->empty()) return app;
    return {};
}

RtssReader::RtssReader(ForegroundPid foreground_pid, MappingReader mapping)
    : _foreground_pid(std::move(foreground_pid)), _mapping(std::move(mapping)) {
    if (!_foreground_pid) _foreground_pid = [] { return get_foreground_pid(); };
    if (!_mapping) {
        _mapping = [](std::size_t max_bytes, const Visit& visit) {
            return platform::view_shared_memory(RTSS_SHARED_MEMORY_NAME, max_bytes, visit);
        };
    }
}

std::optional<RtssHeader> RtssReader::_open_header() const {
    try {
        std::optional<RtssHeader> header;
        if (!_mapping(RTSS_HEADER_COPY,
                      [&](std::span<const unsigned char> bytes) { header = parse_rtss_header(bytes); }))
            return std::nullopt;
        return header;
    } catch (...) {
        common::log_caught("rtss_reader _open_header");
        return std::nullopt;
    }
}

std::vector<RtssMetrics> RtssReader::_list_apps(const RtssHeader& header) const {
    auto extent = rtss_entries_extent(header);
    if (!extent) return {};
    try {
        // Scanned in place: no copy of the whole array; a torn entry only
        // yields one odd sample.
        std::vector<RtssMetrics> apps;
        if (!_mapping(*extent, [&](std::span<const unsigned char> bytes) { apps = scan_rtss_apps(bytes); })) return {};
        return apps;
    } catch (...) {
        common::log_caught("rtss_reader _list_apps");
        return {};
    }
}

bool RtssReader::available() const { return _open_header().has_value(); }

std::vector<RtssMetrics> RtssReader::list_apps() const {
    auto header = _open_header();
    if (!header) return {};
    return _list_apps(*header);
}

std::optional<RtssMetrics> RtssReader::read(std::optional<long long> target_pid) const {
    auto header = _open_header();
    if (!header) return std::nullopt;
    auto apps = _list_apps(*header);
    if (apps.empty()) return RtssMetrics{};
    if (!target_pid && _foreground_pid) {
        try {
            target_pid = _foreground_pid();
        } catch (...) {
            common::log_caught("rtss_reader read");
            target_pid.reset();
        }
    }
    return choose_rtss_app(apps, target_pid);
}

}  // namespace velmora::telemetry
