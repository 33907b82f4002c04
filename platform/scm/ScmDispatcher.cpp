#include "platform/scm/ScmDispatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/scm/ScmCodes.h"
#include "platform/scm/ScmRecord.h"
#include "platform/scm/ScmStatus.h"

namespace scm {

using namespace internal;

namespace {

// A control request is one 32-bit number; a client that does not send it within this time (in all,
// however it trickles the bytes) is dropped so it cannot hold up the controls of others.
constexpr int kRequestTimeoutMs = 1000;
constexpr int kControlBacklog = 8;

// The dispatcher running in this process, for RegisterServiceCtrlHandler. Set and cleared by
// StartServiceCtrlDispatcher only.
struct ActiveDispatcher {
    std::mutex mutex;
    const char* serviceName = nullptr;
    HandlerFunction handler = nullptr;
};

ActiveDispatcher& Active() {
    static ActiveDispatcher active;
    return active;
}

bool Fail(uint32_t error) {
    errno = static_cast<int>(error);
    return false;
}

std::string BaseName(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

const ServiceTableEntry* FindEntry(const ServiceTableEntry* table, const std::string& serviceName) {
    for (const ServiceTableEntry* entry = table; entry != nullptr && entry->serviceName != nullptr; ++entry) {
        if (serviceName == entry->serviceName && entry->serviceMain != nullptr) {
            return entry;
        }
    }
    return nullptr;
}

UniqueFd ListenOnControlSocket(const std::string& recordDirectory) {
    sockaddr_un address;
    if (!ControlSocketAddress(recordDirectory, address)) {
        return UniqueFd();
    }
    const char* path = address.sun_path;
    UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.Valid()) {
        return listener;
    }
    // A socket file left by a crashed run; we hold the lock, so nobody else listens on it.
    unlink(path);
    // Only the service's own user (and root) may send it controls, whatever the umask: the service
    // manager this replaces lets only administrators stop a service. Nobody can connect before listen.
    if (bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path, 0600) != 0 || listen(listener.Get(), kControlBacklog) != 0) {
        listener.Reset();
    }
    return listener;
}

void ServeOneControl(int listener) {
    const UniqueFd connection(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    uint32_t control = 0;
    if (!connection.Valid() ||
        ReceiveWord(connection.Get(), control, kRequestTimeoutMs) != WordReceipt::Received) {
        return;
    }
    HandlerFunction handler = nullptr;
    {
        std::lock_guard<std::mutex> lock(Active().mutex);
        handler = Active().handler;
    }
    uint32_t answer = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    if (handler != nullptr) {
        handler(control);
        answer = 0;
    }
    send(connection.Get(), &answer, sizeof answer, MSG_NOSIGNAL);
}

// Serves controls until `finished` (an eventfd) is signalled.
void ControlLoop(int listener, int finished) {
    for (;;) {
        pollfd waiters[2] = {{finished, POLLIN, 0}, {listener, POLLIN, 0}};
        if (poll(waiters, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (waiters[0].revents != 0) {
            return;
        }
        if (waiters[1].revents != 0) {
            ServeOneControl(listener);
        }
    }
}

class ActiveRegistration {
  public:
    explicit ActiveRegistration(const char* serviceName) {
        std::lock_guard<std::mutex> lock(Active().mutex);
        Active().serviceName = serviceName;
        Active().handler = nullptr;
    }
    ~ActiveRegistration() {
        std::lock_guard<std::mutex> lock(Active().mutex);
        Active().serviceName = nullptr;
        Active().handler = nullptr;
    }
    ActiveRegistration(const ActiveRegistration&) = delete;
    ActiveRegistration& operator=(const ActiveRegistration&) = delete;
};

}  // namespace

bool StartServiceCtrlDispatcher(const ServiceTableEntry* table) {
    const char* variable = std::getenv("NOLIX_SCM_SERVICE");
    if (variable == nullptr || *variable == '\0') {
        return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    }
    const std::string recordDirectory = variable;
    const ServiceTableEntry* entry = FindEntry(table, BaseName(recordDirectory));
    if (entry == nullptr) {
        return Fail(ERROR_SERVICE_NOT_IN_EXE);
    }
    const UniqueFd serviceLock = TryTakeServiceLock(recordDirectory);
    if (!serviceLock.Valid()) {
        return errno == EAGAIN ? Fail(ERROR_SERVICE_ALREADY_RUNNING) : false;
    }
    const UniqueFd listener = ListenOnControlSocket(recordDirectory);
    const UniqueFd finished(eventfd(0, EFD_CLOEXEC));
    if (!listener.Valid() || !finished.Valid()) {
        return false;
    }
    // The first report tells the starting manager that the dispatcher has connected.
    const ServiceStatus startPending{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
    if (!SetServiceStatus(startPending)) {
        return false;
    }
    {
        const ActiveRegistration registration(entry->serviceName);
        std::string argument0 = entry->serviceName;
        char* argv[] = {argument0.data(), nullptr};
        std::thread serviceThread([entry, &argv, &finished] {
            entry->serviceMain(1, argv);
            const uint64_t one = 1;
            while (write(finished.Get(), &one, sizeof one) < 0 && errno == EINTR) {
            }
        });
        ControlLoop(listener.Get(), finished.Get());
        serviceThread.join();
    }
    unlink(RecordPath(recordDirectory, kControlSocket).c_str());
    if (IsMarkedForDelete(recordDirectory)) {
        RemoveRecord(recordDirectory);
    }
    return true;
}

bool RegisterServiceCtrlHandler(const char* serviceName, HandlerFunction handler) {
    std::lock_guard<std::mutex> lock(Active().mutex);
    if (Active().serviceName == nullptr) {
        return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    }
    if (serviceName == nullptr || std::strcmp(serviceName, Active().serviceName) != 0) {
        return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    }
    Active().handler = handler;
    return true;
}

}  // namespace scm
