#pragma once
// What native code and the managed sensor shim (VelmoraLhmShim.dll, C#)
// exchange. The shim is started once through the .NET runtime's
// "run a static method with a string" entry (ExecuteInDefaultAppDomain on
// Windows, mono_runtime_invoke in the Mono test host):
//
//   int Velmora.LhmShim.Bridge.Start(string exchange_address)
//
// The argument is the decimal address of a ShimExchange that native code
// filled with magic, version and size; the shim writes its four function
// pointers into it and returns 0 (any other value: refused). From then on
// every call is a direct call through those pointers; no file, no process.
//
// Each function answers with one reply frame, copied into the caller's
// buffer `buf` of `capacity` bytes. They return the frame's length; when that
// is more than `capacity` nothing was copied and `again` copies the same
// frame into a larger buffer (the hardware is not updated twice).
//
// Reply frame, little-endian, all counts bounded by the frame's length:
//   header  4 bytes "VLHM", u8 format version (1), u8 reply kind,
//           u16 zero, u32 body length (= frame length - 12)
//   kind 1 "opened":  empty body
//   kind 2 "tree":    u16 item count, then that many items
//   kind 3 "failure": str message (why Open or Update failed)
//   item    u8 hardware kind, str name, u16 sensor count, sensors,
//           u16 sub-item count, sub-items (at most 8 levels deep)
//   sensor  str name, u8 sensor type, u8 flags (bit 0: has a value),
//           f64 value (present only with bit 0; may be NaN as the library gave it)
//   str     u16 byte length, UTF-8 bytes
// Hardware kinds 0 Cpu, 1 Motherboard, 2 Memory, 3 Storage, 4 GpuNvidia,
// 5 GpuAmd, 6 GpuIntel, 7 other; sensor types 0 Temperature, 1 Load,
// 2 SmallData, 3 Data, 4 Throughput, 5 Clock, 6 Power, 7 other (the order of
// HardwareKind and SensorType in sensor_tree.hpp).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sensor_tree.hpp"

// The shim's delegates use the platform's default convention: x64 Windows has
// one calling convention (__stdcall is ignored there), and the format is 64-bit only.
#define VELMORA_SHIM_CALL

namespace velmora::platform {

inline constexpr std::uint32_t SHIM_MAGIC = 0x4D484C56;  // "VLHM" little-endian
inline constexpr std::uint32_t SHIM_VERSION = 1;
inline constexpr std::size_t SHIM_HEADER_SIZE = 12;  // bytes
inline constexpr int SHIM_MAX_DEPTH = 8;             // nesting levels of hardware items

extern "C" {
// `lhm_dir`: UTF-8 bytes (not terminated) of the library's folder.
using ShimOpenFn = std::int32_t(VELMORA_SHIM_CALL*)(const char* lhm_dir, std::int32_t lhm_dir_size, std::int32_t kernel,
                                                    std::uint8_t* buf, std::int32_t capacity);
// Updates every top-level item and its direct sub-items, then answers the tree.
using ShimPollFn = std::int32_t(VELMORA_SHIM_CALL*)(std::uint8_t* buf, std::int32_t capacity);
using ShimAgainFn = std::int32_t(VELMORA_SHIM_CALL*)(std::uint8_t* buf, std::int32_t capacity);
using ShimCloseFn = void(VELMORA_SHIM_CALL*)();

// Field offsets are fixed (the shim writes them by offset): 0, 4, 8, 12, 16, 24, 32, 40.
struct ShimExchange {
    std::uint32_t magic = SHIM_MAGIC;
    std::uint32_t version = SHIM_VERSION;
    std::uint32_t size = sizeof(ShimExchange);
    std::uint32_t reserved = 0;
    ShimOpenFn open = nullptr;
    ShimPollFn poll = nullptr;
    ShimAgainFn again = nullptr;
    ShimCloseFn close = nullptr;
};
}

static_assert(sizeof(void*) == 8, "the exchange layout is defined for 64-bit processes");
static_assert(offsetof(ShimExchange, open) == 16 && offsetof(ShimExchange, close) == 40);

enum class ShimReplyKind : std::uint8_t { Opened = 1, Tree = 2, Failure = 3 };

struct ShimReply {
    ShimReplyKind kind = ShimReplyKind::Failure;
    SensorTree tree;      // kind Tree
    std::string message;  // kind Failure
};

// Parses one frame. Never throws and never reads outside [data, data + size):
// a malformed frame gives false and the reason in `error`.
bool decode_shim_reply(const std::uint8_t* data, std::size_t size, ShimReply& out, std::string& error);

// The frame the shim would send for `reply` (tests, fuzz seeds, benchmarks).
// Names longer than 65535 bytes are cut; counts above 65535 items are cut.
std::vector<std::uint8_t> encode_shim_reply(const ShimReply& reply);

}  // namespace velmora::platform
