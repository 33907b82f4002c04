// The server core: listening socket, accept loop, one thread per connection, the session table and
// the stop sequence.
//
//     GtwServer server;
//     std::thread service([&] { server.ServiceRun(); });   // returns when the service has stopped
//     server.WaitUntilStarted();                           // true = accepting connections
//     ...
//     server.ServiceStop();                                // from any other thread
//     service.join();
//
// The service shell uses the process's one instance through the free functions ServiceRun and
// ServiceStop. Settings come from GlobalServerSettings()/GlobalSmtpSettings(), which ServiceRun fills
// from the parameter file in the program directory before it binds.
//
// Every failure is a log line; nothing throws out of ServiceRun or ServiceStop.
//
// Threads and locks: ServiceRun runs start-up and the accept loop on the calling thread; each
// connection runs on a thread of its own; ServiceStop may run on any thread, at any time (also during
// start-up, and more than once; a stop during start-up does not wait for the phone's opening).
// "nolix_mutex" guards the session table and the connection counter;
// a session enters the table only once fully configured. ServiceRun returns after every session
// thread has ended, so nothing a session uses (mutexes, XML library, GSM module) is torn down under it;
// a session that a stop cannot reach (stuck outside every wait the stop watches) is left running after
// the stop's bound, with everything it may use, so that the service still stops.
#pragma once

#include <sys/socket.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "gateway/GtwSession.h"
#include "gateway/SystemFunctions.h"
#include "platform/TcpSocket.h"

class GtwServer {
  public:
    // The first connection number (= session id) after the program starts.
    static constexpr uint32_t kFirstConnectionNumber = 2143744;
    // How long the accept loop waits for a connection before it looks at the stop flag again.
    static constexpr int kAcceptPollMs = 10;
    // How long a stop lets an answer already under way come (a mail server's reply to the end of a
    // mail's data, the phone's send status for an SMS submitted), so the client can be told how its
    // request ended; work not yet handed over is given up at once.
    static constexpr int32_t kStopGraceMs = 20000;
    // After that grace, how long the sessions have to send their answers before their connections
    // are shut down regardless, and then how long they have to end: a stop takes at most
    // kStopGraceMs + kStopAnswerMs + kStopWaitMs.
    static constexpr int kStopAnswerMs = 3000;
    static constexpr int kStopWaitMs = 3000;
    // The system's largest listen queue: a burst of connections waits in it instead of being reset or
    // left to SYN retries while the accept loop catches up.
    static constexpr int kListenBacklog = SOMAXCONN;
    // How long the accept loop rests when the process or the system has no free file descriptor.
    static constexpr int kAcceptPauseMs = 100;

    GtwServer() = default;
    GtwServer(const GtwServer&) = delete;
    GtwServer& operator=(const GtwServer&) = delete;
    ~GtwServer();

    // Runs the service: start-up, the accept loop until a stop, then the orderly end.
    void ServiceRun();
    // Stops accepting and ends idle sessions at once; waits at most kStopWaitMs for the sessions to
    // end and returns the number still in the table. Busy sessions finish their request (handing
    // nothing new over, waiting at most the stop grace for an answer under way) and send their
    // answer; ServiceRun waits for them and shuts down what is left after that, so it returns at most
    // kStopGraceMs + kStopAnswerMs + kStopWaitMs after the stop.
    int32_t ServiceStop();

    // For tests and benchmarks, before ServiceRun: the stop grace (kStopGraceMs) and the sessions'
    // answer time limit (GtwSession::kAnswerTimeLimitMs).
    void SetStopGrace(int32_t milliseconds) { stopGraceMs_ = milliseconds; }
    void SetAnswerTimeLimit(int32_t milliseconds) { answerTimeLimitMs_ = milliseconds; }

    // Waits until start-up has finished: true when the server accepts connections, false when the
    // start failed or a stop came first.
    bool WaitUntilStarted();
    // After ServiceRun: true when the service served until it was stopped, or a stop ended its
    // start-up; false when the start failed.
    bool EndedAsAsked();
    // True when ServiceRun returned while threads it started still run: a session that no stop
    // reached, or the start-up's reader still opening the phone. Everything such a thread may use
    // must then stay as it is to the end of the process: the process must end without running its
    // exit handlers or static destructors.
    bool ThreadsLeftRunning() const;
    // True once ServiceStop has been called.
    bool StopRequested() const;
    // The number of sessions in the table.
    size_t SessionCount();

  private:
    // GivenUp: a stop came while the start-up waited for the parameter file's reader.
    enum class StartState { Starting, Serving, Failed, GivenUp };

    bool ServiceInit(int listenFd);
    // Reads the parameter file, which also opens the phone, on a thread of its own: a phone that does
    // not answer holds its opening for a minute and more, and a stop must not wait for it. True when
    // the file was read; false when the reader failed (it logged why) or a stop came first (the
    // reader then gets kStopWaitMs to finish and is left running after that).
    bool ReadParametersUnlessStopped();
    void GiveUpStart();
    void ServeLoop(int listenFd);
    void AcceptPoll(int listenFd);
    // An accept that failed for want of descriptors: says so once per episode and rests a moment, so
    // that the loop does not spin while the waiting connection stays ready.
    void PauseForDescriptors(int error);
    void SessionThread(platform::SocketHandle socket, std::array<uint8_t, 4> peer);
    // Runs the session in its table entry; false when it could not enter the table.
    bool RunSession(GtwSession& configured);
    // Stops every session in the table (waiting for the table's lock at most waitMs). False when the
    // lock was not had.
    bool StopSessions(const MutexHandle& tableMutex, uint32_t waitMs, bool evenWhenBusy);
    // The end of the sessions at the end of ServiceRun (see ServiceStop); true when every session
    // thread has ended.
    bool EndSessions(uint32_t tableLockWaitMs);
    bool WaitForSessionThreads(int milliseconds);
    MutexHandle TableMutex() const;
    void JoinFinishedThreads();
    void EndSessionThread();
    void SetStartState(StartState state);

    // The handles are set by ServiceInit and dropped at the end of ServiceRun, both under lifeLock_;
    // ServiceStop takes its own copy under lifeLock_. Session threads use them in between.
    MutexHandle tableMutex_;
    // Guarded by tableMutex_ ("nolix_mutex").
    std::map<uint32_t, GtwSession> table_;
    uint32_t nextConnection_ = kFirstConnectionNumber;

    MutexHandle gsmMutex_;
    // Requested by ServiceStop; every session watches it.
    std::stop_source stopSource_;
    int32_t stopGraceMs_ = kStopGraceMs;
    int32_t answerTimeLimitMs_ = GtwSession::kAnswerTimeLimitMs;
    int32_t receiveSize_ = 0;
    int32_t sendSize_ = 0;

    // Guarded by lifeLock_: the stop flag, the start state, and the bookkeeping of session threads.
    mutable std::mutex lifeLock_;
    std::condition_variable lifeChanged_;
    bool stopRequested_ = false;
    StartState startState_ = StartState::Starting;
    size_t liveSessionThreads_ = 0;
    bool threadsLeftRunning_ = false;
    bool startGivenUp_ = false;
    // The configured session timeout, which also bounds ServiceStop's wait for the table's lock.
    uint32_t stopLockWaitMs_ = kDefaultSessionTimeoutMs;
    std::vector<std::thread::id> finishedThreads_;

    // Only the accept loop's thread touches these.
    std::map<std::thread::id, std::thread> threads_;
    // The start-up's parameter reader when a stop left it running.
    std::thread startReader_;
    // Set from the first accept that found no free descriptor to the next one that succeeds.
    bool outOfDescriptors_ = false;
    // A descriptor held in reserve and given up for the log line when descriptors run out: the log
    // file is opened for every line.
    platform::SocketHandle spareDescriptor_;
};

// The process's server, for the service shell.
GtwServer& ProcessServer();
void ServiceRun();
int32_t ServiceStop();
