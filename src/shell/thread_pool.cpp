/*
 * A fixed set of worker threads drains one shared task queue. spawn appends a task under the mutex
 * and wakes one worker. Each worker waits on the condition variable, takes the front task and runs
 * it outside the lock. The pool and every worker hold the State through a shared_ptr, so the queue
 * and mutex stay alive for a detached worker. Destruction sets stopping, and the workers finish
 * the queue before they exit.
 */
#include "src/shell/thread_pool.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace vantle::shell {

ThreadPool::ThreadPool(unsigned threads) {
    // Zero picks a count from the hardware, kept between 2 and 8: 16 cores give 8, and 1 core (or
    // an unknown count, 0) gives 2.
    if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    workers_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([state = state_] { work(state); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    const auto me = std::this_thread::get_id();
    for (auto& t : workers_) {
        // When the last owner lets go inside a task, this destructor runs on a worker, and a
        // thread cannot join itself. That worker is detached and keeps draining through the shared
        // State.
        if (t.get_id() == me) t.detach();
        else t.join();
    }
}

void ThreadPool::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.push_back(std::move(task));
    }
    state_->wake.notify_one();
}

bool ThreadPool::on_worker() const {
    auto me = std::this_thread::get_id();
    return std::any_of(workers_.begin(), workers_.end(), [&](const std::thread& t) { return t.get_id() == me; });
}

void ThreadPool::work(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
            // A worker exits only when the queue is empty, so setting stopping still lets queued
            // tasks run before the join.
            if (state->queue.empty()) return;
            task = std::move(state->queue.front());
            state->queue.pop_front();
        }
        // Catching everything here keeps a throwing task from escaping the thread function, which
        // would call std::terminate.
        try {
            task();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "task failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "task failed\n");
        }
        task = nullptr;  // what the task held goes before the next one starts
    }
}

}  // namespace vantle::shell
