#pragma once
// A real capture as a session: the MangoHud log recorded with vkcube (see
// tests/fixtures/sessions/README.md), read through the importer.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "session/log_import.hpp"
#include "support/test_support.hpp"

namespace velmora::test {

inline std::filesystem::path vkcube_log() { return fixtures_dir() / "sessions" / "vkcube_2026-12-30_02-02-35.csv"; }

inline session::Session vkcube_session() {
    auto r = session::load_session_file(vkcube_log());
    if (!r.session) throw std::runtime_error("the vkcube fixture does not load");
    return *r.session;
}

// 72 s of play from the capture (its 6 s repeated) starting at `start` (s
// since the epoch), every frame time scaled by `slower`, as the collector
// delivers it: the game "vkcube" connected through the frame probe.
inline std::vector<telemetry::HardwareSnapshot> vkcube_play(double start, double slower) {
    const session::Session source = vkcube_session();
    const double span = source.polls.back().timestamp - source.polls.front().timestamp + 0.5;  // s
    std::vector<telemetry::HardwareSnapshot> polls;
    for (int round = 0; round < 12; ++round)
        for (auto p : source.polls) {
            p.timestamp = start + round * span + (p.timestamp - source.header.started_at);
            for (double& ms : p.frame_times_ms) ms *= slower;
            p.fps_source = telemetry::FpsSource::FRAME_PROBE;
            p.status = telemetry::ConnectionStatus::CONNECTED;
            p.fps_ok = true;
            p.process_name = "vkcube";
            polls.push_back(p);
        }
    return polls;
}

}  // namespace velmora::test
