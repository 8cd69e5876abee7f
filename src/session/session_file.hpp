#pragma once
// A recorded game session on disk: an append-only file of framed records, so a
// crash or a kill while writing loses at most the record being written.
//
// Layout: the 8 magic bytes "VSESS01\n", then records, each
//   u32 payload length (little endian, bytes) · u8 type · payload · u32 CRC-32 of type and payload.
// Types: 'H' header (JSON), 'P' one poll (binary, below) with the frames since
// the previous poll, 'E' a detected event (JSON), 'Z' the end (JSON).
// The reader stops at the first record that is short or fails its CRC: that
// torn tail is dropped, everything before it is kept.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/snapshot.hpp"

namespace velmora::session {

inline constexpr std::string_view SESSION_MAGIC{"VSESS01\n", 8};
inline constexpr int SESSION_FORMAT = 1;
inline constexpr const char* SESSION_EXTENSION = ".vses";

struct SessionHeader {
    int format = SESSION_FORMAT;
    std::string game;                 // process name of the game
    double started_at = 0.0;          // s since the epoch (imports without a date: 0)
    std::string source = "recorded";  // "recorded", "mangohud", "presentmon"
    bool per_frame = false;           // polls carry every frame time
};

// A detected FPS drop or hitch, with what the machine did at that moment.
struct SessionEvent {
    std::string kind;           // "fps_drop" or "hitch"
    double at = 0.0;            // s since the epoch, timestamp of the triggering poll
    double before = 0.0;        // fps_drop: baseline FPS; hitch: baseline frame time, ms
    double during = 0.0;        // fps_drop: FPS during the drop; hitch: spike frame time, ms
    double pct = 0.0;           // fps_drop: drop, %; hitch: spike ratio × 100
    std::string top_processes;  // "chrome.exe 12%; steam.exe 3%" at that moment
    std::string diagnosis;      // the offline analyser's text, may be empty
    bool operator==(const SessionEvent&) const = default;
};

struct Session {
    SessionHeader header;
    std::vector<telemetry::HardwareSnapshot> polls;  // oldest first; frames in frame_times_ms
    std::vector<SessionEvent> events;
    std::optional<double> ended_at;  // s since the epoch; absent when the session was cut off
};

struct ReadResult {
    std::optional<Session> session;   // absent when the file is not a session
    std::string error;                // why, in English, when absent
    std::uint64_t kept_bytes = 0;     // bytes up to the end of the last good record
    std::uint64_t dropped_bytes = 0;  // torn tail, bytes
};

// The encodings, shared by the writer and the reader (and the tests).
std::string encode_header(const SessionHeader& header);
std::string encode_poll(const telemetry::HardwareSnapshot& poll);
std::string encode_event(const SessionEvent& event);
std::string encode_end(double ended_at);
// One framed record: length, type, payload, CRC.
std::string frame_record(char type, std::string_view payload);
std::uint32_t crc32(std::string_view data);

ReadResult parse_session(std::string_view bytes);
ReadResult read_session(const std::filesystem::path& file);
// Only the header (cheap: the first record).
std::optional<SessionHeader> read_session_header(const std::filesystem::path& file);

// Appends records to a new session file, flushing each one to the system so a
// killed process leaves every finished record readable. Never throws.
class SessionWriter {
public:
    // `cap_bytes`: the file never grows beyond this (polls beyond it are dropped;
    // room is kept for the end record).
    SessionWriter(std::filesystem::path file, const SessionHeader& header, std::uint64_t cap_bytes);
    bool ok() const { return _ok; }
    bool capped() const { return _capped; }
    std::uint64_t bytes() const { return _bytes; }
    const std::filesystem::path& path() const { return _path; }
    bool add_poll(const telemetry::HardwareSnapshot& poll);
    bool add_event(const SessionEvent& event);
    void finish(double ended_at);

private:
    bool _append(char type, std::string_view payload, bool reserve);
    std::filesystem::path _path;
    std::ofstream _out;
    std::uint64_t _cap;
    std::uint64_t _bytes = 0;
    bool _ok = false;
    bool _capped = false;
    bool _finished = false;
};

}  // namespace velmora::session
