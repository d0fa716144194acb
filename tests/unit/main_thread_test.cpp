// The hand-over of work to the main thread, against a real GLib main context: before its loop
// runs, while it runs, and after it has ended.
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "src/shell/gtk/main_thread.hpp"

namespace {

using namespace std::chrono_literals;
using vantle::shell::Error;
using vantle::shell::Status;
using vantle::shell::gtk::MainLoopEnded;
using vantle::shell::gtk::MainThread;

// A context of its own per test, iterated by the test's thread, the "main thread".
class MainThreadTest : public testing::Test {
protected:
    MainThreadTest() : context_(g_main_context_new()), main_(context_) {}
    ~MainThreadTest() override { g_main_context_unref(context_); }

    // Iterates the loop until `done` holds or the deadline passes.
    template <class P>
    bool iterate_until(P done, std::chrono::seconds deadline = 20s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            g_main_context_iteration(context_, FALSE);
            std::this_thread::yield();
        }
        return true;
    }

    GMainContext* context_;
    MainThread main_;
};

TEST_F(MainThreadTest, PostQueuesEvenBeforeTheLoopRuns) {
    std::atomic<int> runs{0};
    std::thread::id ran_on;
    main_.post([&] {
        ran_on = std::this_thread::get_id();
        ++runs;
    });
    EXPECT_EQ(runs, 0) << "post ran the function at once on the caller's thread";

    // From a worker, while nobody iterates the loop: still queued, never run on the worker.
    std::thread worker([&] {
        main_.post([&] {
            ran_on = std::this_thread::get_id();
            ++runs;
        });
    });
    worker.join();
    EXPECT_EQ(runs, 0) << "post from a worker ran the function on the worker";

    ASSERT_TRUE(iterate_until([&] { return runs == 2; }));
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(MainThreadTest, InvokeRunsInlineOnlyOnTheMainThread) {
    EXPECT_EQ(main_.invoke([] { return std::this_thread::get_id(); }), std::this_thread::get_id());

    // A worker that invokes before the loop runs waits for it, then gets the main thread's answer.
    auto answer = std::async(std::launch::async, [&] { return main_.invoke([] { return std::this_thread::get_id(); }); });
    EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout) << "invoke ran on the worker";
    ASSERT_TRUE(iterate_until([&] { return answer.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), std::this_thread::get_id());

    // An exception of the function reaches the worker that invoked it.
    auto thrown = std::async(std::launch::async, [&] { main_.invoke([]() -> int { throw std::runtime_error("no"); }); });
    ASSERT_TRUE(iterate_until([&] { return thrown.wait_for(0s) == std::future_status::ready; }));
    EXPECT_THROW(thrown.get(), std::runtime_error);
}

TEST_F(MainThreadTest, AfterTheLoopHasEndedInvokeFailsInsteadOfWaiting) {
    main_.end();
    std::atomic<bool> ran{false};
    auto status = std::async(std::launch::async, [&] {
        return main_.invoke([&] {
            ran = true;
            return Status{};
        });
    });
    auto value = std::async(std::launch::async, [&] { return main_.invoke([&] { ran = true; return 1; }); });
    ASSERT_EQ(status.wait_for(20s), std::future_status::ready) << "invoke waited for a loop that has ended";
    ASSERT_EQ(value.wait_for(20s), std::future_status::ready) << "invoke waited for a loop that has ended";
    const Status s = status.get();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, MainLoopEnded::kMessage);
    EXPECT_THROW(value.get(), MainLoopEnded);

    // Nothing queued runs any more, not even when the context is iterated again.
    main_.post([&] { ran = true; });
    for (int i = 0; i < 10; ++i) g_main_context_iteration(context_, FALSE);
    EXPECT_FALSE(ran);
}

TEST_F(MainThreadTest, WaitersAreReleasedWhenTheLoopEnds) {
    // Workers wait for a loop that will not run their functions: the program quits. Whether a
    // worker already waits or comes just after, it fails instead of blocking.
    std::atomic<bool> ran{false};
    auto first = std::async(std::launch::async, [&] { return main_.invoke([&] { ran = true; return Status{}; }); });
    auto second = std::async(std::launch::async, [&] { main_.invoke([&] { ran = true; }); });
    EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout) << "invoke did not wait for the loop";
    main_.end();
    ASSERT_EQ(first.wait_for(20s), std::future_status::ready) << "a waiting invoke blocked after the end";
    ASSERT_EQ(second.wait_for(20s), std::future_status::ready) << "a waiting invoke blocked after the end";
    const Status s = first.get();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, MainLoopEnded::kMessage);
    EXPECT_THROW(second.get(), MainLoopEnded);
    for (int i = 0; i < 10; ++i) g_main_context_iteration(context_, FALSE);
    EXPECT_FALSE(ran) << "a function whose invoke had failed ran later";
}

}  // namespace
