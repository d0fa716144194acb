/*
 * Checks three behaviours of ThreadPool: destroying it still runs every task already queued, the
 * last shared owner may destroy it from one of its own workers without hanging, and an exception
 * escaping a task leaves the worker running later tasks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "src/shell/thread_pool.hpp"

namespace {

using vantle::shell::ThreadPool;

TEST(ThreadPool, FinishesQueuedTasksBeforeItGoes) {
    std::atomic<int> done{0};
    {
        ThreadPool pool(2);
        for (int i = 0; i < 50; ++i) pool.spawn([&] { ++done; });
    }
    EXPECT_EQ(done.load(), 50);
}

TEST(ThreadPool, LastOwnerMayLetGoFromInsideATask) {
    auto pool = std::make_shared<ThreadPool>(2);
    std::promise<void> released;
    // A raw pointer is needed because the only shared_ptr moves into the task.
    auto* raw = pool.get();
    raw->spawn([pool = std::move(pool), &released]() mutable {
        pool.reset();  // the pool is destroyed on its own worker
        released.set_value();
    });
    EXPECT_EQ(released.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(ThreadPool, ATaskThatThrowsDoesNotStopTheWorker) {
    ThreadPool pool(1);
    std::promise<int> after;
    pool.spawn([] { throw std::runtime_error("boom"); });
    pool.spawn([&] { after.set_value(7); });
    auto f = after.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(f.get(), 7);
}

}  // namespace
