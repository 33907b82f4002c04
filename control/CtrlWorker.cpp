/*
 * Runs jobs on one thread, with one mutex guarding the job queue, the finished completions and the
 * finishing and running flags. Loop waits on the condition variable, pops a job, runs it outside
 * the lock, queues its completion and calls wake. Deliver swaps the finished list out under the
 * lock and runs it on the caller's thread, so completions never run while the mutex is held.
 */
#include "control/CtrlWorker.h"

#include <utility>

// thread_ is declared last, so every other member is built before Loop can touch it.
CtrlWorker::CtrlWorker(std::function<void()> wake) : wake_(std::move(wake)), thread_([this] { Loop(); }) {}

CtrlWorker::~CtrlWorker() {
    Finish();
}

void CtrlWorker::Submit(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (finishing_)
            return;
        jobs_.push_back(std::move(job));
    }
    jobReady_.notify_one();
}

void CtrlWorker::Deliver() {
    std::deque<Completion> ready;
    {
        std::lock_guard lock(mutex_);
        ready.swap(done_);
    }
    for (Completion& completion : ready) {
        if (completion)
            completion();
    }
}

void CtrlWorker::Finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    jobReady_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

bool CtrlWorker::DropQueued() {
    std::deque<Job> dropped;
    bool running = false;
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
        dropped.swap(jobs_);
        running = running_;
    }
    jobReady_.notify_one();
    // The dropped jobs are destroyed here, outside the lock.
    return running;
}

void CtrlWorker::Loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            jobReady_.wait(lock, [this] { return finishing_ || !jobs_.empty(); });
            // An empty queue after waking can only mean finishing_ was set. Queued jobs are
            // drained before this return, which is what lets Finish wait for them.
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            running_ = true;
        }
        Completion completion = job();
        {
            std::lock_guard lock(mutex_);
            running_ = false;
            done_.push_back(std::move(completion));
        }
        wake_();
    }
}
