// Stands in for the system ping in tests; the last argument picks the act.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    const std::string host = argc > 1 ? argv[argc - 1] : "";
    if (host == "hang") {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    if (host == "flood") {
        // Megabytes of chatter; a reply marker only at the very end.
        const std::string line(1023, 'x');
        for (int i = 0; i < 5 * 1024; ++i) std::printf("%s\n", line.c_str());
        std::printf("Reply from 127.0.0.1: bytes=32 time=5ms TTL=57\n");
        return 0;
    }
    std::printf("Reply from %s: bytes=32 time=12ms TTL=57\n", host.c_str());
    return 0;
}
