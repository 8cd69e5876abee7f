#include "ui/ui_log.hpp"

#include "common/log.hpp"

#include <mutex>
#include <string>

namespace velmora::ui {

namespace {
std::mutex g_mutex;
UiLogSink g_sink;

void write(bool error, std::string_view where, std::string_view what) {
    UiLogSink sink;
    {
        std::lock_guard<std::mutex> g(g_mutex);
        sink = g_sink;
    }
    if (sink) {
        sink(error, where, what);
        return;
    }
    const std::string line =
        std::string(error ? "window: error in " : "window: ") + std::string(where) + ": " + std::string(what);
    common::log_message(error ? common::LogLevel::ERR : common::LogLevel::INFO, line);
}
}  // namespace

UiLogSink set_ui_log_sink(UiLogSink sink) {
    std::lock_guard<std::mutex> g(g_mutex);
    std::swap(g_sink, sink);
    return sink;
}

void log_ui_info(std::string_view where, std::string_view what) { write(false, where, what); }
void log_ui_error(std::string_view where, std::string_view what) { write(true, where, what); }

}  // namespace velmora::ui
