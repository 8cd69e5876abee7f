#pragma once
// A real capture as a session: the MangoHud log recorded with vkcube (see
// tests/fixtures/sessions/README.md), read through the importer.
#include <gtest/gtest.h>

#include "session/log_import.hpp"
#include "support/test_support.hpp"

namespace velmora::test {

inline std::filesystem::path vkcube_log() { return fixtures_dir() / "sessions" / "vkcube_2026-12-30_02-02-35.csv"; }

inline session::Session vkcube_session() {
    auto r = session::load_session_file(vkcube_log());
    if (!r.session) throw std::runtime_error("the vkcube fixture does not load");
    return *r.session;
}

}  // namespace velmora::test
