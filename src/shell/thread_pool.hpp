// The asynchronous runtime: a fixed set of worker threads running queued tasks.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vantle::shell {

class ThreadPool {
public:
    explicit ThreadPool(unsigned threads = 0);
    // Finishes the queued tasks, then joins the workers. When the last owner lets go from
    // inside a task, that worker is detached instead and ends on its own.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Any thread.
    void spawn(std::function<void()> task);
    // Whether the calling thread is one of this pool's workers.
    bool on_worker() const;

private:
    // Shared with the workers, so a detached worker never touches a destroyed pool.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> queue;
        bool stopping = false;
    };
    static void work(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<std::thread> workers_;
};

}  // namespace vantle::shell
