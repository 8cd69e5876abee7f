// velmora-monitor: the console monitor as a program of its own, for
// diagnosis without the window. Ctrl+C stops it.
#include "app/app_log.hpp"
#include "app/console_monitor.hpp"

int main() {
    velmora::app::start_log("velmora-monitor");
    return velmora::app::run_cli(velmora::config::Settings{});
}
