// The bodies of the backend's C entry points (signal handlers, the asset scheme's handler,
// the script-message handler, D-Bus and idle callbacks): no exception crosses into GTK, GLib
// or WebKit. What one throws is reported on standard error and the callback gives its
// fallback answer.
#pragma once

#include <glib.h>

#include <exception>
#include <utility>

namespace vantle::shell::gtk {

inline void report_callback_failure(const char* where, const char* what) noexcept {
    g_printerr("%s failed: %s\n", where, what);
}

template <class F>
void guarded(const char* where, F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (const std::exception& e) {
        report_callback_failure(where, e.what());
    } catch (...) {
        report_callback_failure(where, "unknown error");
    }
}

template <class R, class F>
R guarded(const char* where, R fallback, F&& body) noexcept {
    try {
        return std::forward<F>(body)();
    } catch (const std::exception& e) {
        report_callback_failure(where, e.what());
    } catch (...) {
        report_callback_failure(where, "unknown error");
    }
    return fallback;
}

}  // namespace vantle::shell::gtk
