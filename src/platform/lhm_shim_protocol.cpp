#include "platform/lhm_shim_protocol.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace velmora::platform {
namespace {

// Reads forward through the frame; every read checks the bytes left first.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : _p(data), _left(size) {}

    bool u8(std::uint8_t& v) {
        if (_left < 1) return false;
        v = *_p;
        skip(1);
        return true;
    }
    bool u16(std::uint16_t& v) {
        if (_left < 2) return false;
        v = static_cast<std::uint16_t>(_p[0] | (_p[1] << 8));
        skip(2);
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (_left < 4) return false;
        v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | _p[i];
        skip(4);
        return true;
    }
    bool f64(double& v) {
        if (_left < 8) return false;
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | _p[i];
        v = std::bit_cast<double>(bits);
        skip(8);
        return true;
    }
    bool str(std::string& s) {
        std::uint16_t n = 0;
        if (!u16(n) || _left < n) return false;
        s.assign(reinterpret_cast<const char*>(_p), n);
        skip(n);
        return true;
    }
    std::size_t left() const { return _left; }

private:
    void skip(std::size_t n) {
        _p += n;
        _left -= n;
    }
    const std::uint8_t* _p;
    std::size_t _left;
};

constexpr std::uint8_t KIND_CODES = static_cast<std::uint8_t>(HardwareKind::Other) + 1;
constexpr std::uint8_t TYPE_CODES = static_cast<std::uint8_t>(SensorType::Other) + 1;

// Smallest encodings, so that a count can be checked against the bytes left
// before anything is reserved: a sensor is a name length, type and flags; an
// item is kind, name length and two counts.
constexpr std::size_t MIN_SENSOR = 4;
constexpr std::size_t MIN_ITEM = 7;

bool read_items(Reader& r, std::vector<TreeHardware>& items, int depth, std::string& error);

bool read_item(Reader& r, TreeHardware& hw, int depth, std::string& error) {
    std::uint8_t kind = 0;
    std::uint16_t sensors = 0;
    if (!r.u8(kind) || !r.str(hw.name) || !r.u16(sensors)) return error = "hardware item cut short", false;
    if (kind >= KIND_CODES) return error = "unknown hardware kind", false;
    hw.kind = static_cast<HardwareKind>(kind);
    if (sensors * MIN_SENSOR > r.left()) return error = "sensor count beyond the frame", false;
    hw.sensors.resize(sensors);
    for (auto& s : hw.sensors) {
        std::uint8_t type = 0, flags = 0;
        if (!r.str(s.name) || !r.u8(type) || !r.u8(flags)) return error = "sensor cut short", false;
        if (flags & ~1u) return error = "unknown sensor flags", false;
        if (type >= TYPE_CODES) return error = "unknown sensor type", false;
        s.type = static_cast<SensorType>(type);
        if (flags & 1u) {
            double v = 0;
            if (!r.f64(v)) return error = "sensor value cut short", false;
            s.value = v;
        }
    }
    return read_items(r, hw.sub_hardware, depth + 1, error);
}

bool read_items(Reader& r, std::vector<TreeHardware>& items, int depth, std::string& error) {
    std::uint16_t n = 0;
    if (!r.u16(n)) return error = "item count cut short", false;
    if (n == 0) return true;
    if (depth >= SHIM_MAX_DEPTH) return error = "hardware nested too deep", false;
    if (n * MIN_ITEM > r.left()) return error = "item count beyond the frame", false;
    items.resize(n);
    for (auto& hw : items)
        if (!read_item(r, hw, depth, error)) return false;
    return true;
}

void put_u8(std::vector<std::uint8_t>& out, std::uint8_t v) { out.push_back(v); }
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_f64(std::vector<std::uint8_t>& out, double v) {
    auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}
void put_str(std::vector<std::uint8_t>& out, const std::string& s) {
    auto n = static_cast<std::uint16_t>(std::min<std::size_t>(s.size(), 0xFFFF));
    put_u16(out, n);
    out.insert(out.end(), s.begin(), s.begin() + n);
}
std::uint16_t count16(std::size_t n) { return static_cast<std::uint16_t>(std::min<std::size_t>(n, 0xFFFF)); }

void put_items(std::vector<std::uint8_t>& out, const std::vector<TreeHardware>& items) {
    auto n = count16(items.size());
    put_u16(out, n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& hw = items[i];
        put_u8(out, static_cast<std::uint8_t>(hw.kind));
        put_str(out, hw.name);
        auto ns = count16(hw.sensors.size());
        put_u16(out, ns);
        for (std::size_t j = 0; j < ns; ++j) {
            const auto& s = hw.sensors[j];
            put_str(out, s.name);
            put_u8(out, static_cast<std::uint8_t>(s.type));
            put_u8(out, s.value ? 1 : 0);
            if (s.value) put_f64(out, *s.value);
        }
        put_items(out, hw.sub_hardware);
    }
}

}  // namespace

bool decode_shim_reply(const std::uint8_t* data, std::size_t size, ShimReply& out, std::string& error) {
    out = ShimReply{};
    if (!data || size < SHIM_HEADER_SIZE) return error = "reply shorter than its header", false;
    Reader r(data, size);
    std::uint32_t magic = 0, body = 0;
    std::uint8_t version = 0, kind = 0;
    std::uint16_t zero = 0;
    r.u32(magic);
    r.u8(version);
    r.u8(kind);
    r.u16(zero);
    r.u32(body);
    if (magic != SHIM_MAGIC) return error = "not a sensor bridge reply", false;
    if (version != SHIM_VERSION) return error = "sensor bridge reply of version " + std::to_string(version), false;
    if (zero != 0) return error = "reserved header bytes set", false;
    if (body != size - SHIM_HEADER_SIZE) return error = "reply length does not match its header", false;
    switch (kind) {
        case static_cast<std::uint8_t>(ShimReplyKind::Opened):
            out.kind = ShimReplyKind::Opened;
            break;
        case static_cast<std::uint8_t>(ShimReplyKind::Tree):
            out.kind = ShimReplyKind::Tree;
            if (!read_items(r, out.tree, 0, error)) return out = ShimReply{}, false;
            break;
        case static_cast<std::uint8_t>(ShimReplyKind::Failure):
            out.kind = ShimReplyKind::Failure;
            if (!r.str(out.message)) return error = "failure message cut short", false;
            break;
        default:
            return error = "unknown reply kind " + std::to_string(kind), false;
    }
    if (r.left() != 0) return out = ShimReply{}, error = "bytes left after the reply", false;
    return true;
}

std::vector<std::uint8_t> encode_shim_reply(const ShimReply& reply) {
    std::vector<std::uint8_t> out;
    put_u32(out, SHIM_MAGIC);
    put_u8(out, SHIM_VERSION);
    put_u8(out, static_cast<std::uint8_t>(reply.kind));
    put_u16(out, 0);
    put_u32(out, 0);
    if (reply.kind == ShimReplyKind::Tree)
        put_items(out, reply.tree);
    else if (reply.kind == ShimReplyKind::Failure)
        put_str(out, reply.message);
    auto body = static_cast<std::uint32_t>(out.size() - SHIM_HEADER_SIZE);
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<std::uint8_t>(body >> (8 * i));
    return out;
}

}  // namespace velmora::platform
