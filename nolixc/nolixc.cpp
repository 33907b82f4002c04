// The exports of libnolixc: a locked table from handle to client object, and thin wrappers that find
// the object, hold its own lock for the call and return its result code. The table is never
// destroyed and stays usable across fork (see nolixc.h: at exit, after fork).
#include "nolixc/nolixc.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "nolixc/NolixClient.h"
#include "nolixc/RequestDocument.h"
#include "protocol/GtwWire.h"
#include "protocol/NolixExcept.h"

namespace {

// A client object and the lock that keeps two calls on it from interleaving their packets. The
// texts NolixGetParam hands back are kept one per calling thread, so that a call from another thread
// cannot overwrite a text its caller still reads; they live as long as the entry.
struct ClientEntry {
    std::mutex lock;
    NolixClient client;
    std::map<std::thread::id, std::string> parameterValues;
};

// Holds one T, built with the holder and never destroyed: the exit handlers leave it alone.
template <typename T>
class NeverDestroyed {
  public:
    NeverDestroyed() { ::new (static_cast<void*>(storage_)) T(); }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;
    ~NeverDestroyed() = default;  // on purpose: T's destructor never runs
    T& Get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

  private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

class ClientTable {
  public:
    // The table's lock is held across fork, so that the child never inherits it locked by a thread
    // the child does not have: a child may create and release objects of its own.
    ClientTable() { ::pthread_atfork(LockBeforeFork, UnlockAfterFork, UnlockAfterFork); }

    int32_t Add() {
        std::lock_guard<std::mutex> guard(lock_);
        // Handles are positive and never 0; after a wrap-around skip the ones still in use.
        do {
            next_ = next_ == INT32_MAX ? 1 : next_ + 1;
        } while (entries_.count(next_) != 0);
        entries_.emplace(next_, std::make_shared<ClientEntry>());
        return next_;
    }

    // The entry stays alive while a caller uses it, even if another thread releases the handle.
    std::shared_ptr<ClientEntry> Find(int32_t handle) {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = entries_.find(handle);
        return found == entries_.end() ? nullptr : found->second;
    }

    bool Remove(int32_t handle) {
        std::shared_ptr<ClientEntry> removed;
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto found = entries_.find(handle);
            if (found == entries_.end())
                return false;
            removed = std::move(found->second);
            entries_.erase(found);
        }
        return true;  // the connection closes when the last user lets go
    }

  private:
    static void LockBeforeFork();
    static void UnlockAfterFork();

    // Held only for a lookup or a change of the map, never during a call on an object. A plain
    // mutex: the child of a fork may unlock it, which a reader-writer lock does not allow.
    std::mutex lock_;
    std::map<int32_t, std::shared_ptr<ClientEntry>> entries_;
    int32_t next_ = 0;
};

// A program may return from main while other threads are inside calls: the table must outlive every
// call, so it is never destroyed. It is built when the library is loaded, before any call: built on
// first use instead, a fork while another thread builds it would leave the child waiting for ever
// for a construction that no thread of its own finishes.
NeverDestroyed<ClientTable> clientTable;

ClientTable& Clients() {
    return clientTable.Get();
}

void ClientTable::LockBeforeFork() {
    Clients().lock_.lock();
}

void ClientTable::UnlockAfterFork() {
    Clients().lock_.unlock();
}

// Runs call on the entry behind handle under its lock; 11013 for an unknown handle.
template <typename Call>
int32_t WithEntry(int32_t handle, Call call) {
    std::shared_ptr<ClientEntry> entry = Clients().Find(handle);
    if (!entry)
        return ErrBadParam;
    std::lock_guard<std::mutex> guard(entry->lock);
    return call(*entry);
}

// Runs call on the object behind handle under its lock; 11013 for an unknown handle.
template <typename Call>
int32_t WithClient(int32_t handle, Call call) {
    return WithEntry(handle, [&](ClientEntry& entry) { return call(entry.client); });
}

std::string TextOrEmpty(const char* text) {
    return text ? std::string(text) : std::string();
}

// An open file descriptor, closed when the object goes.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Get() const { return fd_; }

  private:
    int fd_;
};

// Reads the regular file at path to its end. False for anything else (a directory, a device, a pipe:
// opened without blocking, so a pipe without a writer cannot hold the caller), for a file that cannot
// be opened or read, and for one too large to travel in a request.
bool ReadAttachmentFile(const std::string& path, std::string* content) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > kGtwMaxPacketSize) {
        return false;
    }
    content->clear();
    char chunk[64 * 1024];
    for (;;) {
        ssize_t n = ::read(file.Get(), chunk, sizeof chunk);
        if (n == 0)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || content->size() + static_cast<size_t>(n) > static_cast<size_t>(kGtwMaxPacketSize))
            return false;
        content->append(chunk, static_cast<size_t>(n));
    }
}

std::string FileNamePart(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// No exception may leave an export: a failed allocation becomes 11005, anything else 11003.
template <typename Body>
int32_t Guarded(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return ErrNoMemory;
    } catch (...) {
        return ErrUnhandled;
    }
}

}  // namespace

int32_t NolixGetObject(int32_t* handle) {
    return Guarded([&]() -> int32_t {
        if (!handle)
            return ErrBadParam;
        *handle = Clients().Add();
        return 0;
    });
}

int32_t NolixReleaseObject(int32_t handle) {
    return Guarded([&]() -> int32_t { return Clients().Remove(handle) ? 0 : ErrBadParam; });
}

int32_t NolixConnect(int32_t handle, const char* host) {
    return Guarded([&]() -> int32_t {
        if (!host)
            return ErrBadParam;
        return WithClient(handle, [&](NolixClient& client) { return client.Connect(host); });
    });
}

int32_t NolixClose(int32_t handle) {
    return Guarded(
        [&]() -> int32_t { return WithClient(handle, [](NolixClient& client) { return client.Close(); }); });
}

int32_t NolixSms(int32_t handle, const char* number, const char* text) {
    return Guarded([&]() -> int32_t {
        if (!number || !text)
            return ErrBadParam;
        std::string document;
        if (!BuildSmsDocument(number, text, &document))
            return ErrBadParam;
        return WithClient(handle, [&](NolixClient& client) { return client.SendDocument(CmdSms, document); });
    });
}

int32_t NolixSmsX(int32_t handle, const char* document) {
    return Guarded([&]() -> int32_t {
        if (!document)
            return ErrBadParam;
        return WithClient(handle, [&](NolixClient& client) { return client.SendDocument(CmdSms, document); });
    });
}

int32_t NolixMail(int32_t handle, const char* to, const char* from, const char* subject, const char* body,
                  const char* html, const char* cc, const char* bcc, const char* attachmentPath) {
    return Guarded([&]() -> int32_t {
        if (!to || !from || !subject || !body)
            return ErrBadParam;
        MailRequest mail;
        mail.to = to;
        mail.from = from;
        mail.subject = subject;
        mail.body = body;
        mail.html = TextOrEmpty(html);
        mail.cc = SplitAddressList(TextOrEmpty(cc));
        mail.bcc = SplitAddressList(TextOrEmpty(bcc));
        std::string path = TextOrEmpty(attachmentPath);
        if (!path.empty()) {
            mail.attachmentName = FileNamePart(path);
            if (mail.attachmentName.empty() || !ReadAttachmentFile(path, &mail.attachmentContent))
                return ErrBadParam;
        }
        std::string document;
        if (!BuildMailDocument(mail, &document))
            return ErrBadParam;
        return WithClient(handle,
                          [&](NolixClient& client) { return client.SendDocument(CmdMail, document); });
    });
}

int32_t NolixMailX(int32_t handle, const char* document) {
    return Guarded([&]() -> int32_t {
        if (!document)
            return ErrBadParam;
        return WithClient(handle,
                          [&](NolixClient& client) { return client.SendDocument(CmdMail, document); });
    });
}

int32_t NolixGetParam(int32_t handle, const char* key, const char** value) {
    return Guarded([&]() -> int32_t {
        if (!key || !value)
            return ErrBadParam;
        return WithEntry(handle, [&](ClientEntry& entry) {
            std::string& kept = entry.parameterValues[std::this_thread::get_id()];
            int32_t result = entry.client.GetParam(key, &kept);
            *value = kept.c_str();
            return result;
        });
    });
}

int32_t NolixSetParam(int32_t handle, const char* key, const char* value) {
    return Guarded([&]() -> int32_t {
        if (!key || !value)
            return ErrBadParam;
        return WithClient(handle, [&](NolixClient& client) { return client.SetParam(key, value); });
    });
}

int32_t NolixCtrlGateway(int32_t handle, const char* command) {
    return Guarded([&]() -> int32_t {
        if (!command)
            return ErrBadParam;
        return WithClient(handle, [&](NolixClient& client) { return client.CtrlGateway(command); });
    });
}
