#pragma once

// A fixed set of native threads that run one job at a time: tasks 0 to count-1 of a job are
// taken in increasing order by whichever thread is free, and the caller can wait for any one
// task, so results can be consumed in order while later tasks still run. The threads start
// with the pool and live until it goes; the pool knows nothing of Python. After a fork the
// child's copy of a pool has no threads and must not be used, only destroyed.

#include <atomic>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korvanta::batch {

class ThreadPool {
public:
    // work(worker, task): worker is the index (0 to threads-1) of the thread that runs it.
    using Work = std::function<void(std::size_t worker, std::size_t task)>;

    // threads must be at least 1.
    explicit ThreadPool(std::size_t threads);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    ~ThreadPool();

    std::size_t threads() const noexcept { return workers_.size(); }

    // Starts a job of count tasks and returns at once. The previous job must be finished.
    // work must not throw (a task records its own failure).
    void start(std::size_t count, Work work);
    // Blocks until the task has run; returns at once for a task of a cancelled job.
    void wait_for(std::size_t task);
    // The same for at most the given time; true when the wait ended because the task ran or
    // the job was cancelled, false when the time ran out.
    bool wait_for(std::size_t task, std::chrono::milliseconds limit);
    // Lets no task start any more, then blocks until every thread has left the job.
    void cancel();
    // Blocks until every thread has left the job (after running every task, unless cancelled).
    void finish();

private:
    void run_worker(std::size_t worker);

    // The lock and the condition variables live on the heap so that a forked child can leave
    // them undestroyed: the child's copy of a condition variable still counts the parent's
    // waiting threads, and destroying it would wait for them forever.
    struct Signals {
        std::mutex mutex;
        std::condition_variable job_started;
        std::condition_variable task_done;
    };
    std::unique_ptr<Signals> signals_ = std::make_unique<Signals>();
    std::mutex& mutex_ = signals_->mutex;
    std::condition_variable& job_started_ = signals_->job_started;
    std::condition_variable& task_done_ = signals_->task_done;
    std::vector<std::thread> workers_;
    // The process that started the threads; a forked child's copy of the pool has none.
    pid_t owner_;
    Work work_;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_task_{0};
    std::atomic<bool> cancelled_{false};
    std::vector<char> done_;
    std::size_t generation_ = 0;
    std::size_t workers_in_job_ = 0;   // threads that have not yet left the current job
    bool running_ = false;
    bool stopping_ = false;
};

// Finishes the pool's job when it goes out of scope, so that no thread still runs a job whose
// data the scope owned, also when the scope is left by an exception.
class JobGuard {
public:
    explicit JobGuard(ThreadPool& pool) noexcept : pool_(pool) {}
    JobGuard(const JobGuard&) = delete;
    JobGuard& operator=(const JobGuard&) = delete;
    ~JobGuard() {
        if (!finished_) {
            pool_.cancel();
        }
    }
    void finish() {
        pool_.finish();
        finished_ = true;
    }

private:
    ThreadPool& pool_;
    bool finished_ = false;
};

}  // namespace korvanta::batch
