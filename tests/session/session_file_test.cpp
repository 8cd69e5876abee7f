#include "session/session_file.hpp"

#include <gtest/gtest.h>

#include "session/session_recorder.hpp"
#include "session_fixture.hpp"

namespace velmora::session {
namespace {
namespace fs = std::filesystem;
using telemetry::HardwareSnapshot;

// Frames are stored as 32-bit floats: what comes back is the float of what went in.
void expect_same_poll(const HardwareSnapshot& a, const HardwareSnapshot& b) {
    EXPECT_EQ(a.timestamp, b.timestamp);
    EXPECT_EQ(a.fps, b.fps);
    EXPECT_EQ(a.frametime_ms, b.frametime_ms);
    EXPECT_EQ(a.cpu_load_pct, b.cpu_load_pct);
    EXPECT_EQ(a.gpu_temp_c, b.gpu_temp_c);
    EXPECT_EQ(a.ping_ms, b.ping_ms);
    EXPECT_EQ(a.process_name, b.process_name);
    EXPECT_EQ(a.process_pid, b.process_pid);
    EXPECT_EQ(a.top_processes, b.top_processes);
    EXPECT_EQ(a.fps_ok, b.fps_ok);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.fps_source, b.fps_source);
    ASSERT_EQ(a.frame_times_ms.size(), b.frame_times_ms.size());
    for (std::size_t i = 0; i < a.frame_times_ms.size(); ++i)
        EXPECT_EQ(static_cast<float>(a.frame_times_ms[i]), b.frame_times_ms[i]);
}

// Records the real vkcube capture through the recorder, as the controller would.
fs::path record(SessionRecorder& rec, const Session& source, std::size_t polls) {
    for (std::size_t i = 0; i < polls && i < source.polls.size(); ++i) {
        auto p = source.polls[i];
        p.top_processes = "chrome.exe 12%; steam.exe 3%";
        p.ping_ms = 20.5 + static_cast<double>(i);
        rec.on_poll(p, true, "vkcube");
    }
    return *rec.current_file();
}

TEST(SessionFile, RecorderAndReaderRoundTrip) {
    test::TempDir dir;
    const Session source = test::vkcube_session();
    SessionRecorder rec(dir.path(), {});
    const fs::path file = record(rec, source, source.polls.size());
    const SessionEvent event{"hitch",          source.polls[8].timestamp, 3.1, 309.5, 9983.0,
                             "chrome.exe 12%", "[Local analysis] x"};
    rec.on_event(event);
    ASSERT_EQ(rec.finish(), file);

    auto read = read_session(file);
    ASSERT_TRUE(read.session) << read.error;
    EXPECT_EQ(read.dropped_bytes, 0u);
    const Session& s = *read.session;
    EXPECT_EQ(s.header.game, "vkcube");
    EXPECT_TRUE(s.header.per_frame);
    EXPECT_EQ(s.header.started_at, source.polls[0].timestamp);
    ASSERT_EQ(s.polls.size(), source.polls.size());
    for (std::size_t i = 0; i < s.polls.size(); ++i) {
        auto want = source.polls[i];
        want.top_processes = "chrome.exe 12%; steam.exe 3%";
        want.ping_ms = 20.5 + static_cast<double>(i);
        expect_same_poll(want, s.polls[i]);
    }
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0], event);
    EXPECT_EQ(s.ended_at, source.polls.back().timestamp);
}

TEST(SessionFile, KillAtAnyByteOfTheLastRecordLosesOnlyThatRecord) {
    test::TempDir dir;
    const Session source = test::vkcube_session();
    SessionRecorder rec(dir.path(), {});
    const fs::path file = record(rec, source, 6);
    const std::string before_last = test::read_text(file);
    rec.on_poll(source.polls[6], true, "vkcube");  // the last record: a poll with its frames
    const std::string whole = test::read_text(file);
    ASSERT_GT(whole.size(), before_last.size() + 100);
    for (std::size_t cut = before_last.size(); cut < whole.size(); ++cut) {
        auto r = parse_session(std::string_view(whole).substr(0, cut));
        ASSERT_TRUE(r.session) << "cut at " << cut;
        ASSERT_EQ(r.session->polls.size(), 6u) << "cut at " << cut;
        EXPECT_EQ(r.kept_bytes, before_last.size());
        EXPECT_EQ(r.dropped_bytes, cut - before_last.size());
        auto want = source.polls[5];
        want.top_processes = "chrome.exe 12%; steam.exe 3%";
        want.ping_ms = 25.5;
        expect_same_poll(want, r.session->polls[5]);
    }
    auto full = parse_session(whole);
    ASSERT_TRUE(full.session);
    EXPECT_EQ(full.session->polls.size(), 7u);
    EXPECT_FALSE(full.session->ended_at);  // cut off: no end record yet
}

TEST(SessionFile, ACorruptRecordEndsTheReadThere) {
    const Session source = test::vkcube_session();
    std::string bytes(SESSION_MAGIC);
    bytes += frame_record('H', encode_header({}));
    bytes += frame_record('P', encode_poll(source.polls[0]));
    const std::size_t good = bytes.size();
    std::string bad = frame_record('P', encode_poll(source.polls[1]));
    bad[bad.size() / 2] ^= 0x5A;
    bytes += bad + frame_record('P', encode_poll(source.polls[2]));
    auto r = parse_session(bytes);
    ASSERT_TRUE(r.session);
    EXPECT_EQ(r.session->polls.size(), 1u);
    EXPECT_EQ(r.kept_bytes, good);
    EXPECT_FALSE(parse_session("PK\x03\x04 not a session").session);
}

TEST(SessionFile, PerSessionCapStopsTheFileAndKeepsItReadable) {
    test::TempDir dir;
    const Session source = test::vkcube_session();
    RecorderOptions opt;
    opt.session_cap_bytes = 8000;
    SessionRecorder rec(dir.path(), opt);
    const fs::path file = record(rec, source, source.polls.size());
    rec.finish();
    EXPECT_LE(fs::file_size(file), 8000u);
    auto r = read_session(file);
    ASSERT_TRUE(r.session);
    EXPECT_GT(r.session->polls.size(), 0u);
    EXPECT_LT(r.session->polls.size(), source.polls.size());
    EXPECT_TRUE(r.session->ended_at);  // room was kept for the end
}

TEST(SessionFile, TotalCapRemovesOldestSessionsFirst) {
    test::TempDir dir;
    const Session source = test::vkcube_session();
    RecorderOptions opt;
    opt.session_cap_bytes = 8000;  // about one whole session of this capture
    opt.total_cap_bytes = 20000;
    opt.end_after_s = 1.0;
    SessionRecorder rec(dir.path(), opt);
    std::vector<fs::path> made;
    for (int n = 0; n < 4; ++n) {
        for (const auto& p0 : source.polls) {
            auto p = p0;
            p.timestamp += 100.0 * n;
            rec.on_poll(p, true, "vkcube");
        }
        made.push_back(*rec.current_file());
        HardwareSnapshot idle;
        idle.timestamp = source.polls.back().timestamp + 100.0 * n + 5.0;
        EXPECT_EQ(rec.on_poll(idle, false, ""), made.back());  // ended by the idle time
    }
    std::uint64_t total = 0;
    std::vector<fs::path> left;
    for (const auto& [path, size] : rec.store().files()) {
        total += size;
        left.push_back(path);
    }
    EXPECT_LE(total, opt.total_cap_bytes);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0], made[2]);
    EXPECT_EQ(left[1], made[3]);
}

TEST(SessionFile, GameChangeEndsTheSessionAndOutOfGameIsNotRecorded) {
    test::TempDir dir;
    SessionRecorder rec(dir.path(), {});
    HardwareSnapshot p;
    p.timestamp = 1000;
    p.fps = 60;
    rec.on_poll(p, false, "");
    EXPECT_FALSE(rec.recording());
    rec.on_poll(p, true, "a.exe");
    const auto first = rec.current_file();
    p.timestamp = 1000.5;
    rec.on_poll(p, false, "a.exe");  // a loading screen: still the same session
    p.timestamp = 1001;
    EXPECT_FALSE(rec.on_poll(p, true, "a.exe"));
    p.timestamp = 1001.5;
    EXPECT_EQ(rec.on_poll(p, true, "b.exe"), first);
    auto r = read_session(*first);
    ASSERT_TRUE(r.session);
    EXPECT_EQ(r.session->polls.size(), 2u);
    rec.set_options({.enabled = false});
    EXPECT_FALSE(rec.recording());
    EXPECT_FALSE(rec.on_poll(p, true, "b.exe"));
    EXPECT_FALSE(rec.recording());
}

}  // namespace
}  // namespace velmora::session
