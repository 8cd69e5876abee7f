// A stand-in game for the dashboard screenshots: it writes a real frame ring
// through the probe's own ring writer, so Velmora's reader sees exactly what
// it sees from a game with the probe loaded, and it presents on a script:
//
//    0 s - 16 s   144 fps, steady
//   16 s - 22 s   50 fps: a sustained FPS drop (-65 %)
//   22 s - 27 s   144 fps again
//   27 s          a stutter: ten 150 ms frames, each followed by a 7 ms one,
//                 so a whole 500 ms poll of the reader averages ~78 ms per
//                 frame (a hitch the per-poll detector can see: a single long
//                 frame vanishes in a poll's mean)
//   after         144 fps until --duration ends
//
//   fake_frame_feeder [--name <process name>] [--duration <seconds>]
//
// The ring names the process by argv[0], as the probe does inside a game;
// the feeder re-executes itself under --name (default Cyberpunk2077.exe).
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "probe/ring_writer.hpp"

namespace {

struct Segment {
    double seconds;                // how long the segment plays (s); < 0: until the end
    std::vector<double> frame_ms;  // frame times played in a loop (ms)
};

constexpr double STEADY_MS = 1000.0 / 144.0;

std::vector<Segment> script() {
    return {
        {16.0, {STEADY_MS}}, {6.0, {20.0}}, {5.0, {STEADY_MS}}, {10 * (150.0 + 7.0) / 1000.0, {150.0, 7.0}},
        {-1.0, {STEADY_MS}},
    };
}

void add_ns(timespec& t, long long ns) {
    t.tv_nsec += ns % 1'000'000'000LL;
    t.tv_sec += static_cast<time_t>(ns / 1'000'000'000LL);
    if (t.tv_nsec >= 1'000'000'000L) {
        t.tv_nsec -= 1'000'000'000L;
        ++t.tv_sec;
    }
}

double seconds_between(const timespec& a, const timespec& b) {
    return static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = "Cyberpunk2077.exe";
    double duration = 90.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--name") == 0)
            name = argv[i + 1];
        else if (std::strcmp(argv[i], "--duration") == 0)
            duration = std::atof(argv[i + 1]);
        else {
            std::fprintf(stderr, "usage: %s [--name <process name>] [--duration <seconds>]\n", argv[0]);
            return 2;
        }
    }
    const char* slash = std::strrchr(argv[0], '/');
    const char* base = slash ? slash + 1 : argv[0];
    if (name != base) {
        // Present under the game's name: the probe reads it from argv[0].
        std::vector<char*> args(argv, argv + argc);
        args[0] = name.data();
        args.push_back(nullptr);
        execv("/proc/self/exe", args.data());
        std::perror("execv /proc/self/exe");
        return 1;
    }
    prctl(PR_SET_NAME, name.substr(0, 15).c_str(), 0, 0, 0);

    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    timespec next = start;
    velmora::probe::stamp_present(velmora::probe::FrameApi::VULKAN);  // creates the ring
    double segment_start = 0.0;
    for (const Segment& seg : script()) {
        const double segment_end = seg.seconds < 0 ? duration : segment_start + seg.seconds;
        for (std::size_t k = 0;; ++k) {
            if (seconds_between(start, next) >= segment_end || seconds_between(start, next) >= duration) break;
            add_ns(next, static_cast<long long>(seg.frame_ms[k % seg.frame_ms.size()] * 1e6));
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
            }
            velmora::probe::stamp_present(velmora::probe::FrameApi::VULKAN);
        }
        segment_start = segment_end;
        if (segment_start >= duration) break;
    }
    return 0;
}
