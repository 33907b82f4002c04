#include "config/ParamReader.h"

ParamReader::ParamReader(Poster post) : post_(std::move(post)), thread_([this] { Run(); }) {}

ParamReader::~ParamReader() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_one();
    thread_.join();
}

void ParamReader::Post(Job job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

bool ParamReader::Busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ || !jobs_.empty();
}

void ParamReader::WaitUntilIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !running_ && jobs_.empty(); });
}

ParamReader::Job ParamReader::Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_)
        return Job();
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    running_ = true;
    return job;
}

void ParamReader::Run() {
    while (Job job = Next()) {
        Delivery delivery;
        try {
            delivery = job();
        } catch (...) {
            // A read that failed this way has nothing to show; the next page's read still runs.
        }
        // No longer busy before the result can be shown: whoever sees the result sees the reader idle
        // (unless more reads wait).
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = false;
        }
        idle_.notify_all();
        if (delivery)
            post_(std::move(delivery));
    }
}
