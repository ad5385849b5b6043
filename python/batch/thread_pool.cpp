#include "batch/thread_pool.hpp"

#include <unistd.h>

#include <utility>

namespace korvanta::batch {

ThreadPool::ThreadPool(std::size_t threads) : owner_(getpid()) {
    workers_.reserve(threads);
    for (std::size_t worker = 0; worker < threads; ++worker) {
        workers_.emplace_back([this, worker] { run_worker(worker); });
    }
}

ThreadPool::~ThreadPool() {
    if (getpid() != owner_) {
        // A forked child has none of these threads: there is nobody to stop or join, and the
        // handles cannot even be destroyed, so they are left behind on purpose.
        new std::vector<std::thread>(std::move(workers_));  // NOLINT: deliberately never freed
        static_cast<void>(signals_.release());             // NOLINT: likewise
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        cancelled_ = true;
    }
    job_started_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

void ThreadPool::start(std::size_t count, Work work) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        work_ = std::move(work);
        count_ = count;
        next_task_ = 0;
        cancelled_ = false;
        done_.assign(count, 0);
        workers_in_job_ = workers_.size();
        running_ = true;
        ++generation_;
    }
    job_started_.notify_all();
}

void ThreadPool::wait_for(std::size_t task) {
    std::unique_lock<std::mutex> lock(mutex_);
    task_done_.wait(lock, [&] { return done_[task] != 0 || (cancelled_ && workers_in_job_ == 0); });
}

bool ThreadPool::wait_for(std::size_t task, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return task_done_.wait_for(lock, limit,
                               [&] { return done_[task] != 0 || (cancelled_ && workers_in_job_ == 0); });
}

void ThreadPool::cancel() {
    cancelled_ = true;
    finish();
}

void ThreadPool::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    task_done_.wait(lock, [&] { return workers_in_job_ == 0; });
    running_ = false;
    work_ = nullptr;
}

void ThreadPool::run_worker(std::size_t worker) {
    std::size_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Every thread takes part in every job, so the next job cannot start before each
        // thread has left this one and its fields are not changed under a running thread.
        job_started_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) {
            return;
        }
        seen = generation_;
        lock.unlock();
        for (;;) {
            const std::size_t task = next_task_.fetch_add(1);
            if (task >= count_ || cancelled_) {
                break;
            }
            work_(worker, task);
            {
                const std::lock_guard<std::mutex> done_lock(mutex_);
                done_[task] = 1;
            }
            task_done_.notify_all();
        }
        lock.lock();
        --workers_in_job_;
        task_done_.notify_all();
    }
}

}  // namespace korvanta::batch
