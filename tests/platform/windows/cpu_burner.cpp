// Burns one processor until killed (or for at most 60 s), for the top-CPU tests.
#include <chrono>

int main() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    volatile unsigned long long x = 0;
    while (std::chrono::steady_clock::now() < end)
        for (int i = 0; i < 100000; ++i) x = x + static_cast<unsigned long long>(i);
    return 0;
}
