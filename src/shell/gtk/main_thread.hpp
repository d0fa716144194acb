// The one point where work moves to the GTK main thread.
//
// post() always queues: the function runs on the main thread once its loop iterates, never at
// once on the caller's thread, whether the loop has started or not. invoke() runs the function
// inline only when called on the main thread; from any other thread it queues it and waits.
// Once the loop has ended (end()), nothing queued runs any more: invoke() fails at once, and
// every invoke() still waiting fails too, so that no worker blocks the thread pool's join.
#pragma once

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

#include "src/shell/result.hpp"

namespace vantle::shell::gtk {

// What invoke() throws for a function whose result cannot carry an error, once the main loop
// has ended. A function that returns a Status or a Result gets the error as its value instead.
class MainLoopEnded : public std::runtime_error {
public:
    MainLoopEnded() : std::runtime_error(kMessage) {}
    static constexpr const char* kMessage = "the program is quitting: its main loop has ended";
};

namespace detail {
template <class T> struct is_result : std::false_type {};
template <class T> struct is_result<Result<T>> : std::true_type {};
}  // namespace detail

class MainThread {
public:
    // Records the calling thread as the main thread; `context` is the loop's context (the
    // default one unless given).
    explicit MainThread(GMainContext* context = nullptr)
        : id_(std::this_thread::get_id()),
          context_(g_main_context_ref(context ? context : g_main_context_default())),
          state_(std::make_shared<State>()) {}
    ~MainThread() { g_main_context_unref(context_); }
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    bool is_current() const noexcept { return std::this_thread::get_id() == id_; }

    // Whether end() was called.
    bool ended() const {
        std::lock_guard lock(state_->mutex);
        return state_->ended;
    }

    // Any thread. Fire and forget: `fn` runs on the main loop soon; after end() it never runs.
    // An exception `fn` throws is reported and goes no further.
    void post(std::function<void()> fn) const {
        auto* task = new Task{state_, std::move(fn)};
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, &MainThread::run_task, task, [](gpointer p) { delete static_cast<Task*>(p); });
        g_source_attach(source, context_);
        g_source_unref(source);
    }

    // Any thread. Runs `fn` on the main thread and returns its result: at once when called
    // there, else queued, waiting for it. After end(), or when the loop ends while waiting,
    // `fn` does not run: a Status or Result comes back as an error, any other result type
    // throws MainLoopEnded.
    template <class F>
    auto invoke(F&& fn) const -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if (is_current()) return fn();
        auto wait = std::make_shared<Wait<R>>();
        {
            std::lock_guard lock(state_->mutex);
            if (state_->ended) return failed<R>();
            state_->waiting.push_back(wait);
        }
        // The queued part holds `fn` by reference: it runs only while this thread waits below.
        post([wait, &fn] {
            {
                std::lock_guard lock(wait->mutex);
                if (wait->given_up) return;
                wait->running = true;
            }
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                    wait->value.emplace();
                } else {
                    wait->value.emplace(fn());
                }
            } catch (...) {
                wait->error = std::current_exception();
            }
            {
                std::lock_guard lock(wait->mutex);
                wait->done = true;
            }
            wait->cv.notify_all();
        });
        std::unique_lock lock(wait->mutex);
        wait->cv.wait(lock, [&] { return wait->done || wait->given_up; });
        const bool done = wait->done;
        lock.unlock();
        forget(wait.get());
        if (!done) return failed<R>();
        if (wait->error) std::rethrow_exception(wait->error);
        if constexpr (!std::is_void_v<R>) return std::move(*wait->value);
    }

    // Main thread, once the loop has ended: nothing queued runs any more, and every invoke()
    // that waits, or comes later, fails.
    void end() const {
        std::list<std::shared_ptr<WaitBase>> waiting;
        {
            std::lock_guard lock(state_->mutex);
            state_->ended = true;
            waiting.swap(state_->waiting);
        }
        for (auto& w : waiting) w->give_up();
    }

private:
    struct WaitBase {
        virtual ~WaitBase() = default;
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false, running = false, given_up = false;
        void give_up() {
            {
                std::lock_guard lock(mutex);
                // A function that already runs finishes first: it runs on this very thread,
                // which cannot be here at the same time, so `running` is never seen set.
                if (done || running) return;
                given_up = true;
            }
            cv.notify_all();
        }
    };
    template <class R>
    struct Wait : WaitBase {
        using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
        std::optional<Stored> value;
        std::exception_ptr error;
    };
    struct State {
        mutable std::mutex mutex;
        bool ended = false;
        std::list<std::shared_ptr<WaitBase>> waiting;
    };
    struct Task {
        std::shared_ptr<State> state;
        std::function<void()> fn;
    };

    template <class R>
    static R failed() {
        if constexpr (detail::is_result<R>::value) return Error{MainLoopEnded::kMessage};
        else throw MainLoopEnded();
    }

    void forget(const WaitBase* wait) const {
        std::lock_guard lock(state_->mutex);
        state_->waiting.remove_if([wait](const std::shared_ptr<WaitBase>& w) { return w.get() == wait; });
    }

    static gboolean run_task(gpointer p) {
        auto* task = static_cast<Task*>(p);
        {
            std::lock_guard lock(task->state->mutex);
            if (task->state->ended) return G_SOURCE_REMOVE;
        }
        // No exception crosses the loop's callback.
        try {
            task->fn();
        } catch (const std::exception& e) {
            g_printerr("main-thread task failed: %s\n", e.what());
        } catch (...) {
            g_printerr("main-thread task failed\n");
        }
        return G_SOURCE_REMOVE;
    }

    std::thread::id id_;
    GMainContext* context_;
    std::shared_ptr<State> state_;
};

// Lets go of what `held` names (widgets, say) on the main thread, where it lives: called there,
// it leaves them to the caller, who lets go as usual; called elsewhere, it moves them into a
// task for the main thread.
template <class... Held>
void release_on_main(const MainThread& main, Held&&... held) {
    if (main.is_current()) return;
    auto all = std::make_shared<std::tuple<std::decay_t<Held>...>>(std::move(held)...);
    main.post([all]() mutable { all.reset(); });
}

}  // namespace vantle::shell::gtk
