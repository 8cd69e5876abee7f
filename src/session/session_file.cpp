#include "session/session_file.hpp"

#include <array>
#include <bit>
#include <cstring>

#include <nlohmann/json.hpp>

#include "common/log.hpp"
#include "platform/atomic_file.hpp"
#include "session/json_fields.hpp"

namespace velmora::session {
namespace fs = std::filesystem;
using telemetry::HardwareSnapshot;

static_assert(std::endian::native == std::endian::little, "the session format is written little endian as is");

namespace {

// Longest record the reader accepts: a longer length field is a torn or foreign file.
constexpr std::uint32_t MAX_RECORD_BYTES = 64u << 20;
// Room kept under the cap for the end record, bytes.
constexpr std::uint64_t END_RESERVE_BYTES = 256;

// The measured values a poll record carries, in bit order of its presence mask.
// Appending a field is compatible; reordering is not.
using Field = std::optional<double> HardwareSnapshot::*;
constexpr std::array<Field, 25> FIELDS = {&HardwareSnapshot::cpu_temp_c,         &HardwareSnapshot::cpu_load_pct,
                                          &HardwareSnapshot::gpu_temp_c,         &HardwareSnapshot::gpu_load_pct,
                                          &HardwareSnapshot::ram_usage_pct,      &HardwareSnapshot::ram_used_mb,
                                          &HardwareSnapshot::ram_total_mb,       &HardwareSnapshot::vram_used_mb,
                                          &HardwareSnapshot::vram_total_mb,      &HardwareSnapshot::disk_read_mb_s,
                                          &HardwareSnapshot::disk_write_mb_s,    &HardwareSnapshot::cpu_clock_mhz,
                                          &HardwareSnapshot::gpu_core_clock_mhz, &HardwareSnapshot::cpu_power_w,
                                          &HardwareSnapshot::gpu_power_w,        &HardwareSnapshot::fps,
                                          &HardwareSnapshot::frametime_ms,       &HardwareSnapshot::fps_1pct,
                                          &HardwareSnapshot::fps_01pct,          &HardwareSnapshot::ping_ms,
                                          &HardwareSnapshot::packet_loss_pct,    &HardwareSnapshot::cpu_soc_temp_c,
                                          &HardwareSnapshot::igpu_temp_c,        &HardwareSnapshot::igpu_load_pct,
                                          &HardwareSnapshot::net_link_speed_mbps};

template <typename T>
void put(std::string& out, T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    out.append(raw, sizeof(T));
}
void put_text(std::string& out, std::string_view text) {
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 0xFFFF));
    put(out, n);
    out.append(text.data(), n);
}

// Reads little-endian values from a payload; any read past its end marks it bad.
struct Cursor {
    std::string_view data;
    std::size_t at = 0;
    bool bad = false;
    template <typename T>
    T get() {
        T value{};
        if (at + sizeof(T) > data.size()) {
            bad = true;
            return value;
        }
        std::memcpy(&value, data.data() + at, sizeof(T));
        at += sizeof(T);
        return value;
    }
    std::string text() {
        const auto n = get<std::uint16_t>();
        if (bad || at + n > data.size()) {
            bad = true;
            return {};
        }
        std::string s(data.substr(at, n));
        at += n;
        return s;
    }
};

enum Flag : std::uint8_t {
    FPS_OK = 1,
    SENSORS_OK = 2,
    PROBE_ONLINE = 4,
    GPU_ASLEEP = 8,
    NET_CONNECTED = 16,
    HAS_PID = 32,
    HAS_PROCESS = 64,
};

std::optional<HardwareSnapshot> decode_poll(std::string_view payload) {
    Cursor c{payload};
    HardwareSnapshot s;
    s.timestamp = c.get<double>();
    const auto mask = c.get<std::uint32_t>();
    for (std::size_t i = 0; i < FIELDS.size(); ++i)
        if (mask & (1u << i)) s.*FIELDS[i] = c.get<double>();
    const auto flags = c.get<std::uint8_t>();
    s.fps_ok = flags & FPS_OK;
    s.sensors_ok = flags & SENSORS_OK;
    s.frame_probe_online = flags & PROBE_ONLINE;
    s.gpu_asleep = flags & GPU_ASLEEP;
    s.net_connected = flags & NET_CONNECTED;
    const auto status = c.get<std::uint8_t>();
    if (status >= 1 && status <= 6) s.status = static_cast<telemetry::ConnectionStatus>(status);
    const auto source = c.get<std::uint8_t>();
    if (source <= 3) s.fps_source = static_cast<telemetry::FpsSource>(source);
    if (flags & HAS_PID) s.process_pid = c.get<std::int64_t>();
    if (flags & HAS_PROCESS) s.process_name = c.text();
    s.top_processes = c.text();
    s.net_connection_type = c.text();
    const auto frames = c.get<std::uint32_t>();
    if (c.bad || frames > (payload.size() - c.at) / sizeof(float)) return std::nullopt;
    s.frame_times_ms.resize(frames);
    for (std::uint32_t i = 0; i < frames; ++i) s.frame_times_ms[i] = c.get<float>();
    if (c.bad) return std::nullopt;
    return s;
}

std::optional<nlohmann::json> parse_json(std::string_view payload) {
    auto j = nlohmann::json::parse(payload, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

const std::array<std::uint32_t, 256>& crc_table() {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

}  // namespace

std::uint32_t crc32(std::string_view data) {
    const auto& t = crc_table();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) c = t[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string frame_record(char type, std::string_view payload) {
    std::string out;
    out.reserve(payload.size() + 9);
    put(out, static_cast<std::uint32_t>(payload.size()));
    out.push_back(type);
    out.append(payload);
    put(out, crc32(std::string_view(out).substr(4)));
    return out;
}

std::string encode_header(const SessionHeader& h) {
    nlohmann::ordered_json j;
    j["format"] = h.format;
    j["game"] = h.game;
    j["started_at"] = h.started_at;
    j["source"] = h.source;
    j["per_frame"] = h.per_frame;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string encode_poll(const HardwareSnapshot& s) {
    std::string out;
    out.reserve(64 + FIELDS.size() * 8 + s.top_processes.size() + s.frame_times_ms.size() * 4);
    put(out, s.timestamp);
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < FIELDS.size(); ++i)
        if ((s.*FIELDS[i]).has_value()) mask |= 1u << i;
    put(out, mask);
    for (std::size_t i = 0; i < FIELDS.size(); ++i)
        if (mask & (1u << i)) put(out, *(s.*FIELDS[i]));
    std::uint8_t flags = 0;
    if (s.fps_ok) flags |= FPS_OK;
    if (s.sensors_ok) flags |= SENSORS_OK;
    if (s.frame_probe_online) flags |= PROBE_ONLINE;
    if (s.gpu_asleep) flags |= GPU_ASLEEP;
    if (s.net_connected) flags |= NET_CONNECTED;
    if (s.process_pid) flags |= HAS_PID;
    if (s.process_name) flags |= HAS_PROCESS;
    put(out, flags);
    put(out, static_cast<std::uint8_t>(s.status));
    put(out, static_cast<std::uint8_t>(s.fps_source));
    if (s.process_pid) put(out, static_cast<std::int64_t>(*s.process_pid));
    if (s.process_name) put_text(out, *s.process_name);
    put_text(out, s.top_processes);
    put_text(out, s.net_connection_type);
    put(out, static_cast<std::uint32_t>(s.frame_times_ms.size()));
    for (double ms : s.frame_times_ms) put(out, static_cast<float>(ms));
    return out;
}

std::string encode_event(const SessionEvent& e) {
    nlohmann::ordered_json j;
    j["kind"] = e.kind;
    j["at"] = e.at;
    j["before"] = e.before;
    j["during"] = e.during;
    j["pct"] = e.pct;
    j["top_processes"] = e.top_processes;
    j["diagnosis"] = e.diagnosis;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string encode_end(double ended_at) {
    nlohmann::ordered_json j;
    j["ended_at"] = ended_at;
    return j.dump();
}

ReadResult parse_session(std::string_view bytes) {
    ReadResult r;
    if (bytes.substr(0, SESSION_MAGIC.size()) != SESSION_MAGIC) {
        r.error = "not a Velmora session file";
        return r;
    }
    Session session;
    bool have_header = false;
    std::size_t at = SESSION_MAGIC.size();
    std::size_t good = at;
    while (at + 9 <= bytes.size()) {
        std::uint32_t len = 0;
        std::memcpy(&len, bytes.data() + at, 4);
        if (len > MAX_RECORD_BYTES || at + 9 + len > bytes.size()) break;
        const std::string_view body = bytes.substr(at + 4, 1 + len);
        std::uint32_t crc = 0;
        std::memcpy(&crc, bytes.data() + at + 5 + len, 4);
        if (crc != crc32(body)) break;
        const char type = body[0];
        const std::string_view payload = body.substr(1);
        bool used = true;
        if (!have_header) {
            auto j = type == 'H' ? parse_json(payload) : std::nullopt;
            if (!j) break;
            session.header.format = detail::member_or<int>(*j, "format", SESSION_FORMAT);
            session.header.game = detail::member_or<std::string>(*j, "game", "");
            session.header.started_at = detail::member_or<double>(*j, "started_at", 0.0);
            session.header.source = detail::member_or<std::string>(*j, "source", "recorded");
            session.header.per_frame = detail::member_or<bool>(*j, "per_frame", false);
            have_header = true;
        } else if (type == 'P') {
            auto poll = decode_poll(payload);
            if (poll) session.polls.push_back(std::move(*poll));
            used = poll.has_value();
        } else if (type == 'E') {
            auto j = parse_json(payload);
            if (j) {
                SessionEvent e;
                e.kind = detail::member_or<std::string>(*j, "kind", "");
                e.at = detail::member_or<double>(*j, "at", 0.0);
                e.before = detail::member_or<double>(*j, "before", 0.0);
                e.during = detail::member_or<double>(*j, "during", 0.0);
                e.pct = detail::member_or<double>(*j, "pct", 0.0);
                e.top_processes = detail::member_or<std::string>(*j, "top_processes", "");
                e.diagnosis = detail::member_or<std::string>(*j, "diagnosis", "");
                session.events.push_back(std::move(e));
            }
            used = j.has_value();
        } else if (type == 'Z') {
            auto j = parse_json(payload);
            if (j) session.ended_at = detail::member_or<double>(*j, "ended_at", 0.0);
        }
        // A record that passed its CRC but does not decode comes from a newer
        // writer or a bug; it is skipped, the ones after it still count.
        if (!used) common::log_warn("session file: a record of type '{}' could not be decoded", type);
        at += 9 + len;
        good = at;
    }
    if (!have_header) {
        r.error = "the session file has no readable header";
        return r;
    }
    r.session = std::move(session);
    r.kept_bytes = good;
    r.dropped_bytes = bytes.size() - good;
    return r;
}

ReadResult read_session(const fs::path& file) {
    auto data = platform::read_file(file);
    if (!data) {
        ReadResult r;
        r.error = "the file could not be read";
        return r;
    }
    return parse_session(*data);
}

std::optional<SessionHeader> read_session_header(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    auto r = parse_session(head);
    if (!r.session) return std::nullopt;
    return r.session->header;
}

SessionWriter::SessionWriter(fs::path file, const SessionHeader& header, std::uint64_t cap_bytes)
    : _path(std::move(file)), _cap(cap_bytes) {
    std::error_code ec;
    fs::create_directories(_path.parent_path(), ec);
    _out.open(_path, std::ios::binary | std::ios::trunc);
    if (!_out) {
        common::log_warn("session recording: cannot create {}", _path.string());
        return;
    }
    _out.write(SESSION_MAGIC.data(), static_cast<std::streamsize>(SESSION_MAGIC.size()));
    _bytes = SESSION_MAGIC.size();
    _ok = static_cast<bool>(_out);
    _ok = _ok && _append('H', encode_header(header), false);
}

bool SessionWriter::_append(char type, std::string_view payload, bool reserve) {
    if (!_ok || _finished) return false;
    const std::string rec = frame_record(type, payload);
    if (_bytes + rec.size() + (reserve ? END_RESERVE_BYTES : 0) > _cap) {
        if (!_capped) common::log_info("session recording: {} reached its size cap of {} bytes", _path.string(), _cap);
        _capped = true;
        return false;
    }
    _out.write(rec.data(), static_cast<std::streamsize>(rec.size()));
    _out.flush();
    if (!_out) {
        common::log_warn("session recording: writing {} failed; recording stops", _path.string());
        _ok = false;
        return false;
    }
    _bytes += rec.size();
    return true;
}

bool SessionWriter::add_poll(const HardwareSnapshot& poll) { return _append('P', encode_poll(poll), true); }
bool SessionWriter::add_event(const SessionEvent& event) { return _append('E', encode_event(event), true); }

void SessionWriter::finish(double ended_at) {
    if (_finished) return;
    _append('Z', encode_end(ended_at), false);
    _finished = true;
    _out.close();
}

}  // namespace velmora::session
