#include "gateway/GtwServer.h"

#include <xercesc/util/PlatformUtils.hpp>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>

#include "gateway/GsmModule.h"
#include "gateway/Log.h"
#include "gateway/ParamFile.h"
#include "gateway/ServiceSettings.h"
#include "platform/Memory.h"
#include "platform/SysError.h"
#include "platform/scm/ScmStatus.h"
#include "protocol/NolixExcept.h"
#include "utils/NumberText.h"
#include "utils/VekExceptBase.h"

namespace {

constexpr uint32_t kStartWaitHintMs = 3000;
// Blocks from this size on are mapped on their own and given back to the system when freed.
constexpr size_t kLargeBlockBytes = 256 * 1024;

// Keeps the XML library initialised for the service's run.
class XmlLibrary {
  public:
    bool Initialize() {
        try {
            xercesc::XMLPlatformUtils::Initialize();
            initialized_ = true;
        } catch (...) {
            initialized_ = false;
        }
        return initialized_;
    }
    ~XmlLibrary() { Terminate(); }
    // Leaves the library initialised to the end of the process, for threads that may still use it.
    void KeepToTheEnd() noexcept { initialized_ = false; }
    void Terminate() noexcept {
        if (!initialized_)
            return;
        initialized_ = false;
        try {
            xercesc::XMLPlatformUtils::Terminate();
        } catch (...) {
        }
    }

  private:
    bool initialized_ = false;
};

std::string VersionText(const FileVersion& version) {
    char text[64];
    std::snprintf(text, sizeof text, "%i.%i.%i.%i", version.major, version.minor, version.build,
                  version.revision);
    return text;
}

// A start-up failure is a thrown text; ServiceInit logs it once.
struct StartFailure {
    std::string line;
};

void ReportStarting() {
    if (!ReportServiceStatus(scm::SERVICE_START_PENDING, 0, kStartWaitHintMs)) {
        throw StartFailure{"Cannot report to SCM\n"};
    }
}

int OpenSpareDescriptor() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

std::string ErrorCodeLine(const char* text, int error) {
    return std::string(text) + " (ERRORCODE: " + IntToText(error) + ")\n";
}

// Names the port that could not be had. A port in use may be held by any outgoing connection when it
// lies in the system's range for those (the default port does): reserving it keeps it for the gateway.
std::string BindFailureAdvice(int port, int error) {
    std::string advice = "        Port " + IntToText(port);
    if (error != EADDRINUSE)
        return advice + ".\n";
    return advice +
           " is in use by another program or by a connection. A port in the system's range for outgoing "
           "connections (net.ipv4.ip_local_port_range) can be taken by any outgoing connection: reserve "
           "it with net.ipv4.ip_local_reserved_ports in a file under /etc/sysctl.d (see \"Installing on "
           "a server\" in the README).\n";
}

}  // namespace

GtwServer::~GtwServer() {
    // ServiceRun joins every session thread before it returns; this covers a server never run.
    for (auto& [id, thread] : threads_) {
        if (thread.joinable())
            thread.join();
    }
    // A start-up's reader that a stop left running (the process's own server never gets here: the
    // program ends without destroying it while such a thread runs).
    if (startReader_.joinable())
        startReader_.join();
}

void GtwServer::ServiceRun() {
    XmlLibrary xml;
    if (!xml.Initialize()) {
        LogWrite(kLogError, std::string(GtwErrorText(ErrXmlInit)) + "\n");
        SetStartState(StartState::Failed);
        return;
    }
    if (!ProcessNetStartup().Ok()) {
        LogWrite(kLogError, "Cannot initialize network!\n");
        SetStartState(StartState::Failed);
        return;
    }
    int error = 0;
    platform::SocketHandle listenSocket = platform::CreateListenSocket(&error);
    if (!listenSocket.IsOpen()) {
        LogWrite(kLogError, "Socket creation error cannot get socket.\n");
        SetStartState(StartState::Failed);
        return;
    }

    if (ServiceInit(listenSocket.Get())) {
        // A packet's data grows in blocks up to 8 MiB: the larger ones go back to the system when the
        // packet is done, instead of staying with the process after a burst of large requests.
        platform::PinLargeBlockThreshold(kLargeBlockBytes);
        spareDescriptor_.Reset(OpenSpareDescriptor());
        SetStartState(StartState::Serving);
        ServeLoop(listenSocket.Get());
    } else {
        bool givenUp;
        {
            std::lock_guard<std::mutex> life(lifeLock_);
            givenUp = startGivenUp_;
        }
        SetStartState(givenUp ? StartState::GivenUp : StartState::Failed);
    }

    // No new connection from here on; then end every session and wait for all of their threads, so
    // that the mutexes and the XML library outlive every session.
    platform::SocketShutdown(listenSocket.Get());
    listenSocket.Reset();
    spareDescriptor_.Reset();
    if (!EndSessions(kMutexWaitForever)) {
        // A session stuck where no stop reaches it must not keep the service from stopping: it is
        // left to the end of the process, and so is everything it may still use.
        LogWrite(kLogError, "Sessions did not end within the stop; the service stops without them.\n");
        for (auto& [id, thread] : threads_)
            thread.detach();
        threads_.clear();
        {
            std::lock_guard<std::mutex> life(lifeLock_);
            threadsLeftRunning_ = true;
        }
        xml.KeepToTheEnd();
        LogWrite(kLogInfo, "stopping service\n");
        return;
    }
    if (ThreadsLeftRunning()) {
        // The start-up's reader still runs: it may use the XML library to its end.
        xml.KeepToTheEnd();
    }
    for (auto& [id, thread] : threads_)
        thread.join();
    threads_.clear();
    finishedThreads_.clear();
    {
        std::lock_guard<std::mutex> life(lifeLock_);
        CloseMutex(tableMutex_);
        CloseMutex(gsmMutex_);
    }
    xml.Terminate();
    LogWrite(kLogInfo, "stopping service\n");
}

bool GtwServer::ServiceInit(int listenFd) {
    ServerSettings& settings = GlobalServerSettings();
    try {
        FileVersion version = FileVersionInfo();
        settings.versionText = VersionText(version);
        ReportStarting();
        if (!ReadParametersUnlessStopped())
            return false;
        LogWrite(kLogInfo, "Starting service...\n        " + ProgramFileName() + " on " + ComputerName() +
                               " (version: " + settings.versionText +
                               ".)\n\t\t\tIn path: " + settings.baseDirectory +
                               "\n        Server listen on port: " + IntToText(settings.listenPort) + "\n");
        ReportStarting();
        if (int e = platform::BindAnyIPv4(listenFd, settings.listenPort)) {
            throw StartFailure{ErrorCodeLine("Cannot bind socket to srv port.", e) +
                               BindFailureAdvice(settings.listenPort, e)};
        }
        if (int e = platform::ListenOn(listenFd, kListenBacklog)) {
            throw StartFailure{ErrorCodeLine("Cannot switch to listen mode.", e)};
        }
        if (int e = platform::ReceiveBufferSize(listenFd, &receiveSize_)) {
            throw StartFailure{ErrorCodeLine("Cannot get recivebuffersize.", e)};
        }
        if (int e = platform::SendBufferSize(listenFd, &sendSize_)) {
            throw StartFailure{ErrorCodeLine("Cannot get sendbuffersize.", e)};
        }
        settings.receiveSize = receiveSize_;
        settings.sendSize = sendSize_;
        MutexHandle tableMutex, gsmMutex;
        if (CreateNamedMutex("nolix_mutex", tableMutex) != 0) {
            throw StartFailure{"Cannot create mutex for status query.\n"};
        }
        if (CreateNamedMutex("nolix_gsm_mutex_name", gsmMutex) != 0) {
            throw StartFailure{"Cannot create mutex for gsm operations.\n"};
        }
        {
            std::lock_guard<std::mutex> life(lifeLock_);
            tableMutex_ = tableMutex;
            gsmMutex_ = gsmMutex;
            stopLockWaitMs_ = static_cast<uint32_t>(settings.sessionTimeoutMs);
        }
        if (!ReportServiceStatus(scm::SERVICE_RUNNING, 0, 0))
            throw StartFailure{"Cannot report to SCM\n"};
        return true;
    } catch (const StartFailure& failure) {
        LogWrite(kLogError, failure.line);
    } catch (const VekExceptBase& e) {
        LogWrite(kLogError, std::string("Error on init service:\n   ") + e.what() + "\n");
    } catch (const std::exception& e) {
        LogWrite(kLogError, std::string(e.what()) + "\n");
    } catch (...) {
        LogWrite(kLogError, "Error (generic) on init service\n");
    }
    return false;
}

bool GtwServer::ReadParametersUnlessStopped() {
    struct Reading {
        std::mutex mutex;
        std::condition_variable changed;
        bool finished = false;
        bool read = false;
    };
    const std::stop_token stop = stopSource_.get_token();
    if (stop.stop_requested()) {
        GiveUpStart();
        return false;
    }
    // Shared with the reader, which may outlive this call.
    const auto reading = std::make_shared<Reading>();
    std::thread reader([reading] {
        bool read = true;
        try {
            ReadParamFile();
        } catch (...) {
            read = false;  // the reader has logged what went wrong
        }
        std::lock_guard<std::mutex> lock(reading->mutex);
        reading->finished = true;
        reading->read = read;
        reading->changed.notify_all();
    });
    const std::stop_callback wake(stop, [&reading] {
        std::lock_guard<std::mutex> lock(reading->mutex);
        reading->changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(reading->mutex);
    reading->changed.wait(lock, [&] { return reading->finished || stop.stop_requested(); });
    if (reading->finished) {
        const bool read = reading->read;
        lock.unlock();
        reader.join();
        return read;
    }
    // A stop came first: the start is given up. The reader may be inside the phone's opening, which
    // nothing can cut short, or a schema's download (bounded by its own fetch limit, longer than the
    // stop's wait); it gets the stop's wait for the sessions to finish, and is left running after
    // that, with everything it may use (see ThreadsLeftRunning; a server object that ends joins it).
    GiveUpStart();
    const bool finished = reading->changed.wait_for(lock, std::chrono::milliseconds(kStopWaitMs),
                                                    [&] { return reading->finished; });
    lock.unlock();
    if (finished) {
        reader.join();
        LogWrite(kLogError, "The service was stopped while it read its parameters; the start is given up.\n");
        return false;
    }
    startReader_ = std::move(reader);
    {
        std::lock_guard<std::mutex> life(lifeLock_);
        threadsLeftRunning_ = true;
    }
    LogWrite(kLogError,
             "The service was stopped while it read its parameters and opened the phone; the "
             "start is given up.\n");
    return false;
}

void GtwServer::GiveUpStart() {
    std::lock_guard<std::mutex> life(lifeLock_);
    startGivenUp_ = true;
}

void GtwServer::ServeLoop(int listenFd) {
    for (;;) {
        {
            std::lock_guard<std::mutex> life(lifeLock_);
            if (stopRequested_)
                return;
        }
        AcceptPoll(listenFd);
        JoinFinishedThreads();
    }
}

void GtwServer::AcceptPoll(int listenFd) {
    int error = 0;
    platform::PollResult ready = platform::PollReadable(listenFd, kAcceptPollMs, &error);
    if (ready == platform::PollResult::Failed) {
        LogWrite(kLogError, "Socket select error\n");
        return;
    }
    if (ready == platform::PollResult::TimedOut)
        return;

    std::array<uint8_t, 4> peer{};
    platform::SocketHandle connection = platform::AcceptConnection(listenFd, peer.data(), &error);
    if (!connection.IsOpen()) {
        if (error == EMFILE || error == ENFILE)
            PauseForDescriptors(error);
        return;  // otherwise e.g. the client gave up before we accepted
    }
    outOfDescriptors_ = false;
    {
        std::lock_guard<std::mutex> life(lifeLock_);
        ++liveSessionThreads_;
    }
    try {
        std::thread thread(&GtwServer::SessionThread, this, std::move(connection), peer);
        std::thread::id id = thread.get_id();
        threads_.emplace(id, std::move(thread));
    } catch (...) {
        // No thread: the connection was closed by its handle; nothing else to undo.
        std::lock_guard<std::mutex> life(lifeLock_);
        --liveSessionThreads_;
        lifeChanged_.notify_all();
    }
}

void GtwServer::PauseForDescriptors(int error) {
    if (!outOfDescriptors_) {
        outOfDescriptors_ = true;
        spareDescriptor_.Reset();
        LogWrite(kLogError, "Cannot accept connection: " + platform::SystemErrorText(error) +
                                " - new clients wait until file descriptors are free.\n");
        spareDescriptor_.Reset(OpenSpareDescriptor());
    }
    std::unique_lock<std::mutex> life(lifeLock_);
    lifeChanged_.wait_for(life, std::chrono::milliseconds(kAcceptPauseMs), [&] { return stopRequested_; });
}

void GtwServer::SessionThread(platform::SocketHandle socket, std::array<uint8_t, 4> peer) {
    GtwSession session;
    session.SetSocket(socket.Get());
    session.SetPeerAddress(peer.data());
    const std::string peerText = session.PeerText();
    LogWrite(kLogInfo, "Connection from " + peerText + " accepted.\n");

    if (session.CreateBuffers(receiveSize_, sendSize_) == 0) {
        session.SetTimeout(GlobalServerSettings().sessionTimeoutMs);
        session.SetAnswerTimeLimit(answerTimeLimitMs_);
        session.SetStop(stopSource_.get_token(), stopGraceMs_);
        session.SetGsmModule(&GlobalGsmModule());
        session.SetSmtpSettings(GlobalSmtpSettings());
        session.SetGsmMutex(gsmMutex_);
        RunSession(session);
    }

    // The owner closes the socket, once, after the session has left the table.
    platform::SocketShutdown(socket.Get());
    socket.Reset();
    LogWrite(kLogInfo, "Connection from " + peerText + " closed.\n");
    EndSessionThread();
}

bool GtwServer::RunSession(GtwSession& configured) {
    uint32_t number = 0;
    GtwSession* session = nullptr;
    MutexWait(tableMutex_, kMutexWaitForever);
    number = nextConnection_++;
    bool stopping;
    {
        std::lock_guard<std::mutex> life(lifeLock_);
        stopping = stopRequested_;
    }
    // A connection accepted while the stop sequence runs is not served: the stop has already walked
    // the table, so a session entering now would never be shut down.
    if (!stopping)
        session = &table_.emplace(number, std::move(configured)).first->second;
    MutexRelease(tableMutex_);
    if (!session)
        return false;

    const std::string peer = session->PeerText();
    GtwHeader first;
    first.sessionId = number;
    session->Run(first);

    MutexWait(tableMutex_, kMutexWaitForever);
    if (table_.erase(number) == 0)
        LogWrite(kLogWarning, "Cannot destroy session to " + peer + ".\n");
    MutexRelease(tableMutex_);
    return true;
}

int32_t GtwServer::ServiceStop() {
    uint32_t waitMs;
    {
        std::lock_guard<std::mutex> life(lifeLock_);
        stopRequested_ = true;  // the accept loop ends within one poll; start-up ends at its next look
        waitMs = stopLockWaitMs_;
        lifeChanged_.notify_all();
    }
    stopSource_.request_stop();  // the sessions' handlers hand nothing new over from here on
    // Idle sessions end now; busy ones are waited for by the end of ServiceRun, so the caller (a
    // control handler that must go on answering the service manager) is not held for long.
    if (MutexHandle tableMutex = TableMutex())
        StopSessions(tableMutex, waitMs, false);
    WaitForSessionThreads(kStopWaitMs);
    return static_cast<int32_t>(SessionCount());
}

bool GtwServer::EndSessions(uint32_t tableLockWaitMs) {
    stopSource_.request_stop();
    MutexHandle tableMutex = TableMutex();
    if (tableMutex)
        StopSessions(tableMutex, tableLockWaitMs, false);
    if (WaitForSessionThreads(stopGraceMs_ + kStopAnswerMs))
        return true;
    if (tableMutex)
        StopSessions(tableMutex, tableLockWaitMs, true);
    return WaitForSessionThreads(kStopWaitMs);
}

bool GtwServer::WaitForSessionThreads(int milliseconds) {
    std::unique_lock<std::mutex> life(lifeLock_);
    return lifeChanged_.wait_for(life, std::chrono::milliseconds(milliseconds),
                                 [&] { return liveSessionThreads_ == 0; });
}

bool GtwServer::StopSessions(const MutexHandle& tableMutex, uint32_t waitMs, bool evenWhenBusy) {
    if (MutexWait(tableMutex, waitMs) != 0)
        return false;
    for (auto& [number, session] : table_)
        session.Stop(evenWhenBusy);
    MutexRelease(tableMutex);
    return true;
}

MutexHandle GtwServer::TableMutex() const {
    std::lock_guard<std::mutex> life(lifeLock_);
    return tableMutex_;
}

size_t GtwServer::SessionCount() {
    MutexHandle tableMutex = TableMutex();
    if (!tableMutex || MutexWait(tableMutex, kMutexWaitForever) != 0)
        return 0;
    size_t count = table_.size();
    MutexRelease(tableMutex);
    return count;
}

void GtwServer::EndSessionThread() {
    std::lock_guard<std::mutex> life(lifeLock_);
    finishedThreads_.push_back(std::this_thread::get_id());
    --liveSessionThreads_;
    lifeChanged_.notify_all();
}

void GtwServer::JoinFinishedThreads() {
    std::vector<std::thread::id> finished;
    {
        std::lock_guard<std::mutex> life(lifeLock_);
        finished.swap(finishedThreads_);
    }
    for (std::thread::id id : finished) {
        auto found = threads_.find(id);
        if (found == threads_.end())
            continue;
        found->second.join();
        threads_.erase(found);
    }
}

void GtwServer::SetStartState(StartState state) {
    std::lock_guard<std::mutex> life(lifeLock_);
    startState_ = state;
    lifeChanged_.notify_all();
}

bool GtwServer::StopRequested() const {
    std::lock_guard<std::mutex> life(lifeLock_);
    return stopRequested_;
}

bool GtwServer::EndedAsAsked() {
    std::unique_lock<std::mutex> life(lifeLock_);
    lifeChanged_.wait(life, [&] { return startState_ != StartState::Starting; });
    return startState_ == StartState::Serving || startState_ == StartState::GivenUp;
}

bool GtwServer::ThreadsLeftRunning() const {
    std::lock_guard<std::mutex> life(lifeLock_);
    return threadsLeftRunning_;
}

bool GtwServer::WaitUntilStarted() {
    std::unique_lock<std::mutex> life(lifeLock_);
    lifeChanged_.wait(life, [&] { return startState_ != StartState::Starting; });
    return startState_ == StartState::Serving;
}

GtwServer& ProcessServer() {
    static GtwServer server;
    return server;
}

void ServiceRun() {
    ProcessServer().ServiceRun();
}

int32_t ServiceStop() {
    return ProcessServer().ServiceStop();
}
