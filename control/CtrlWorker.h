// One thread of its own that runs jobs one after another, for work that may wait (a gateway that does
// not answer, a service that is slow to start) and must not hold up the user-interface thread.
//
//     CtrlWorker worker([&] { post "deliver" to the owner's thread });
//     worker.Submit([] {
//         std::string value = SlowRead();                  // on the worker's thread
//         return [value] { Show(value); };                 // later, on the owner's thread
//     });
//     ...
//     worker.Deliver();                                    // on the owner's thread, once woken
//
// A job returns its completion; the worker keeps finished completions until the owner calls Deliver,
// and calls `wake` (from the worker's thread) each time one is ready. Jobs must not throw. The
// destructor lets the jobs already submitted run to their end, then ends the thread; completions not
// yet delivered are dropped with it. A program that ends drops the jobs not yet started instead
// (DropQueued), and need not wait for the one under way.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CtrlWorker {
  public:
    using Completion = std::function<void()>;
    using Job = std::function<Completion()>;

    explicit CtrlWorker(std::function<void()> wake);
    ~CtrlWorker();
    CtrlWorker(const CtrlWorker&) = delete;
    CtrlWorker& operator=(const CtrlWorker&) = delete;

    // Queues a job behind the ones submitted before it.
    void Submit(Job job);
    // Runs the completions of the finished jobs on the calling thread, oldest first.
    void Deliver();
    // Waits until every job submitted so far has run, then ends the thread. Their completions stay for
    // Deliver. Submit after Finish does nothing.
    void Finish();
    // Drops the jobs not yet started; Submit does nothing afterwards. True while a job is still under
    // way: the thread ends after it (the destructor would wait for it), false when the thread has
    // nothing left to do.
    bool DropQueued();

  private:
    void Loop();

    std::function<void()> wake_;
    std::mutex mutex_;
    std::condition_variable jobReady_;
    std::deque<Job> jobs_;
    std::deque<Completion> done_;
    bool finishing_ = false;
    bool running_ = false;
    std::thread thread_;
};
