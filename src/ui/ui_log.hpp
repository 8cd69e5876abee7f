#pragma once
// Logging for the window, and the guard every UI callback runs under: an
// exception in a click, a timer or a queued item is logged and the window
// goes on.
#include <exception>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velmora::ui {

// Where log lines go: by default the program's log (common/log). Returns the previous sink.
using UiLogSink = std::function<void(bool error, std::string_view where, std::string_view what)>;
UiLogSink set_ui_log_sink(UiLogSink sink);

void log_ui_info(std::string_view where, std::string_view what);
void log_ui_error(std::string_view where, std::string_view what);

// Runs fn; an exception is logged with `where` and swallowed. True when fn returned.
template <class Fn>
bool run_guarded(std::string_view where, Fn&& fn) noexcept {
    try {
        std::forward<Fn>(fn)();
        return true;
    } catch (const std::exception& e) {
        log_ui_error(where, e.what());
    } catch (...) {
        log_ui_error(where, "unknown exception");
    }
    return false;
}

// A callback that runs `fn` under run_guarded.
template <class... Args>
std::function<void(Args...)> guarded(std::string_view where, std::type_identity_t<std::function<void(Args...)>> fn) {
    return [where, fn = std::move(fn)](Args... args) {
        run_guarded(where, [&] {
            if (fn) fn(args...);
        });
    };
}

}  // namespace velmora::ui
