#include "platform/console.hpp"

#include <csignal>

namespace velmora::platform {
namespace {
std::atomic<bool>* g_flag = nullptr;
extern "C" void on_signal(int) {
    if (g_flag) g_flag->store(true);
}
}  // namespace

void use_utf8_console() {}

void route_interrupts_to(std::atomic<bool>* flag) {
    g_flag = flag;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
}

}  // namespace velmora::platform
