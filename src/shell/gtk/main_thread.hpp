// The one point where work moves to the GTK main thread.
#pragma once

#include <glib.h>

#include <functional>
#include <future>
#include <thread>
#include <type_traits>

namespace vantle::shell::gtk {

class MainThread {
public:
    // Records the calling thread as the main thread.
    MainThread() : id_(std::this_thread::get_id()) {}

    bool is_current() const noexcept { return std::this_thread::get_id() == id_; }

    // Fire and forget: runs `fn` on the main loop soon.
    void post(std::function<void()> fn) const {
        auto* boxed = new std::function<void()>(std::move(fn));
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &MainThread::trampoline, boxed,
                                   [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    }

    // Runs `fn` on the main thread and returns its result: at once when called there,
    // else posted, waiting for it.
    template <class F>
    auto invoke(F&& fn) const -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if (is_current()) return fn();
        std::packaged_task<R()> task(std::forward<F>(fn));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

private:
    static gboolean trampoline(gpointer p) {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
    }
    std::thread::id id_;
};

}  // namespace vantle::shell::gtk
