// The asynchronous runtime: a fixed set of worker threads running queued tasks.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantle::shell {

class ThreadPool {
public:
    explicit ThreadPool(unsigned threads = 0);
    ~ThreadPool();  // finishes queued tasks, then joins (a worker running it is detached)
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Any thread.
    void spawn(std::function<void()> task);
    // Whether the calling thread is one of this pool's workers.
    bool on_worker() const;

private:
    void work();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
};

}  // namespace vantle::shell
