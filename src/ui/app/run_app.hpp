#pragma once
// The desktop program's event loop, declared without any toolkit header so the
// entry point stays toolkit-free.

namespace velmora::ui {

// Builds the main window and runs the event loop until it is closed; returns
// the loop's exit code.
int run_app(int argc, char** argv);

}  // namespace velmora::ui
