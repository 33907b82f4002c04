// The one thread on which the configuration program reads the gateway.
//
// The client library waits up to 40 s for each answer, so a gateway that accepts connections and never
// answers would hold the window for minutes if the pages read it on the user-interface thread. Every
// page hands its read to this thread instead; the reads run one after another (the client library is
// used from this thread only), and each read's result comes back to the user-interface thread through
// the poster the program supplies (a queued call in Qt, a plain queue in tests).
//
//     ParamReader reader([window](ParamReader::Delivery delivery) { post delivery to the window });
//     reader.Post([] {                        // runs on the reader's thread
//         auto values = ReadTheGateway();
//         return [values] { ShowThem(values); };   // runs where the poster delivers it
//     });
//
// The saves run the same way on a second one of these, so that the window also keeps answering while
// `nolix -xmlgen` works, and a Save never waits behind a read of a gateway that does not answer.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class ParamReader {
  public:
    // What a read hands back to the user-interface thread.
    using Delivery = std::function<void()>;
    // A read: runs on the reader's thread and returns its delivery (an empty one delivers nothing).
    using Job = std::function<Delivery()>;
    // Hands a delivery to the user-interface thread; called on the reader's thread.
    using Poster = std::function<void(Delivery)>;

    explicit ParamReader(Poster post);
    // Drops the reads not yet started and waits for the one running, if any.
    ~ParamReader();
    ParamReader(const ParamReader&) = delete;
    ParamReader& operator=(const ParamReader&) = delete;

    // Queues a read behind those already posted.
    void Post(Job job);
    // True while a read runs or waits to run.
    bool Busy() const;
    // Returns once no read runs or waits to run (their results may still be on their way).
    void WaitUntilIdle();

  private:
    void Run();
    // The next job, or an empty one when the reader stops.
    Job Next();

    Poster post_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once everything above exists
};
