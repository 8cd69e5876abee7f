#pragma once
// Where the program's log goes: velmora.log in the user data folder (1 MB,
// three older files kept), and standard error in development builds.

namespace velmora::app {

// Opens the log; a log that cannot be opened leaves the program running.
void start_log(const char* program);

}  // namespace velmora::app
