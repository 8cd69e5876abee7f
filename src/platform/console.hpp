#pragma once
// The terminal a console program runs in.
#include <atomic>

namespace velmora::platform {

// Makes the console show UTF-8 output as text (Windows consoles default to the
// OEM code page; elsewhere there is nothing to do).
void use_utf8_console();

// From now on Ctrl+C, Ctrl+Break or closing the console window (Windows), and
// SIGINT or SIGTERM (Linux), set `*flag` instead of ending the process. The
// flag must outlive the program.
void route_interrupts_to(std::atomic<bool>* flag);

}  // namespace velmora::platform
