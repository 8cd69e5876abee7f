// Recorded sessions as the live session drives them: sessions recorded poll
// by poll through the in-game rule's verdicts, closed, indexed, and from the
// fourth session of a game compared with that game's usual. No Qt.
#include "session/recording.hpp"

#include <gtest/gtest.h>

#include "session/session_fixture.hpp"
#include "support/test_support.hpp"

namespace velmora::session {
namespace {

config::Settings english() {
    config::Settings s;
    s.language = config::Language::EN;
    return s;
}

// A session of play (test::vkcube_play), then 20 s without a game: past the
// 15 s that end a session.
void play(SessionRecording& recording, double start, double slower) {
    const config::Settings settings = english();
    const auto polls = test::vkcube_play(start, slower);
    for (const auto& p : polls) recording.on_poll(p, true, "vkcube", settings);
    telemetry::HardwareSnapshot idle;
    idle.timestamp = polls.back().timestamp + 20.0;
    recording.on_poll(idle, false, "", settings);
}

TEST(Recording, TheFourthSessionIsComparedWithTheUsual) {
    test::TempDir dir;
    std::vector<std::pair<std::string, std::string>> notes;
    SessionRecording recording(dir / "sessions", english(), [&](const std::string& text, const std::string& game) {
        notes.emplace_back(text, game);
    });
    for (int i = 0; i < 3; ++i) play(recording, 1000.0 + i * 1000.0, 1.0);
    EXPECT_TRUE(notes.empty());  // three sessions make the usual; nothing to compare them with
    EXPECT_EQ(recording.recorder()->store().list().size(), 3u);
    play(recording, 5000.0, 1.0);
    EXPECT_TRUE(notes.empty());    // a session like the usual says nothing
    play(recording, 6000.0, 1.3);  // every frame 30 % slower: FPS and 1 % low about 23 % lower
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].second, "vkcube");
    EXPECT_NE(notes[0].first.find("Average FPS 23% below your usual for this game"), std::string::npos)
        << notes[0].first;
    EXPECT_NE(notes[0].first.find("1% low 23% below your usual for this game"), std::string::npos) << notes[0].first;
}

TEST(Recording, SwitchedOffRecordsNothingAndNoFolderRecordsNothing) {
    test::TempDir dir;
    config::Settings off = english();
    off.session_recording = false;
    SessionRecording recording(dir / "sessions", off, {});
    telemetry::HardwareSnapshot p;
    p.timestamp = 10;
    p.fps = 60;
    recording.on_poll(p, true, "game.exe", off);
    EXPECT_FALSE(recording.recorder()->recording());
    EXPECT_TRUE(recording.recorder()->store().files().empty());

    SessionRecording nowhere({}, english(), {});
    nowhere.on_poll(p, true, "game.exe", english());
    nowhere.finish(english());
    EXPECT_EQ(nowhere.recorder(), nullptr);
}

TEST(Recording, TheRoomForSessionsStaysWithinItsBounds) {
    struct Row {
        int storage_mb;        // MB, as set
        std::uint64_t cap_mb;  // MB, as used
    };
    const Row rows[] = {{500, 500}, {2000, 2000}, {1, 10}, {-5, 10}, {1000000, 100000}};
    for (const Row& r : rows) {
        config::Settings s;
        s.session_storage_mb = r.storage_mb;
        EXPECT_EQ(recorder_options(s).total_cap_bytes, r.cap_mb << 20) << r.storage_mb;
    }
    config::Settings off;
    off.session_recording = false;
    EXPECT_FALSE(recorder_options(off).enabled);
}

}  // namespace
}  // namespace velmora::session
