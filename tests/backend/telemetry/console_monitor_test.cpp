/*
 * Checks the text that format_status_line builds from a snapshot, once with default values and
 * once with readings filled in, without starting a collector.
 */
#include "backend/telemetry/console_monitor.hpp"

#include <gtest/gtest.h>

using namespace velmora::telemetry;

TEST(ConsoleMonitor, StatusLineOfAnEmptySnapshot) {
    HardwareSnapshot s;
    EXPECT_EQ(format_status_line(s),
              "\r[SENSORS_OFFLINE] admin=False fps_src=- CPU -°C -% | GPU -°C | RAM -% | FPS - FT -ms ping -ms "
              "loss -% (n/a)");
}

// A reading of zero shows as a dash, while 60 keeps one decimal and 1000 / 60 prints in full as
// 16.666666666666668.
TEST(ConsoleMonitor, NumbersInShortestFormZeroAsDash) {
    HardwareSnapshot s;
    s.status = ConnectionStatus::CONNECTED;
    s.is_admin = true;
    s.fps_ok = true;
    s.fps_source = FpsSource::RTSS;
    s.cpu_temp_c = 45.0;
    s.cpu_load_pct = 0.0;  // exactly zero reads as no reading
    s.gpu_temp_c = 61.5;
    s.ram_usage_pct = 37.5;
    s.fps = 60.0;
    s.frametime_ms = 1000.0 / 60.0;
    s.ping_ms = 12.0;
    s.packet_loss_pct = 0.0;
    s.process_name = "Game.exe";
    EXPECT_EQ(format_status_line(s),
              "\r[CONNECTED] admin=True fps_src=RTSS CPU 45.0°C -% | GPU 61.5°C | RAM 37.5% | FPS 60.0 FT "
              "16.666666666666668ms ping 12.0ms loss -% (Game.exe)");
    s.fps_ok = false;  // a source name only while it delivers
    s.process_name = "";
    // The trailing blank makes sure that the field holds the dash and nothing more, although
    // fps_source is still set to RTSS.
    EXPECT_NE(format_status_line(s).find("fps_src=- "), std::string::npos);
    EXPECT_NE(format_status_line(s).find("(n/a)"), std::string::npos);
}
