/*
 * Switches console output to UTF-8 and turns Ctrl+C, Ctrl+Break and console closing into a store
 * of true in the caller's flag, which must outlive the handler.
 */
#include "platform/console.hpp"

#include <windows.h>

namespace velmora::platform {
namespace {
std::atomic<bool>* g_flag = nullptr;
BOOL WINAPI on_console_event(DWORD type) {
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT || type == CTRL_CLOSE_EVENT) {
        if (g_flag) g_flag->store(true);
        return TRUE;
    }
    return FALSE;
}
}  // namespace

void use_utf8_console() { SetConsoleOutputCP(CP_UTF8); }

void route_interrupts_to(std::atomic<bool>* flag) {
    g_flag = flag;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace velmora::platform
