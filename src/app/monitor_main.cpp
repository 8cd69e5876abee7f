// Velmora console monitor: runs the metrics collector and rewrites one status
// line per poll until Ctrl+C.
#include "app/console_monitor.hpp"

int main() { return velmora::telemetry::run_cli(500); }
