// The exports of libnolixc: a locked table from handle to client object, and thin wrappers that find
// the object, hold its own lock for the call and return its result code.
#include "nolixc/nolixc.h"

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <sstream>

#include "nolixc/NolixClient.h"
#include "nolixc/RequestDocument.h"
#include "protocol/NolixExcept.h"

namespace {

// A client object and the lock that keeps two calls on it from interleaving their packets.
struct ClientEntry {
    std::mutex lock;
    NolixClient client;
};

class ClientTable {
  public:
    int32_t Add() {
        std::unique_lock<std::shared_mutex> guard(lock_);
        // Handles are positive and never 0; after a wrap-around skip the ones still in use.
        do {
            next_ = next_ == INT32_MAX ? 1 : next_ + 1;
        } while (entries_.count(next_) != 0);
        entries_.emplace(next_, std::make_shared<ClientEntry>());
        return next_;
    }

    // The entry stays alive while a caller uses it, even if another thread releases the handle.
    std::shared_ptr<ClientEntry> Find(int32_t handle) {
        std::shared_lock<std::shared_mutex> guard(lock_);
        auto found = entries_.find(handle);
        return found == entries_.end() ? nullptr : found->second;
    }

    bool Remove(int32_t handle) {
        std::shared_ptr<ClientEntry> removed;
        {
            std::unique_lock<std::shared_mutex> guard(lock_);
            auto found = entries_.find(handle);
            if (found == entries_.end())
                return false;
            removed = std::move(found->second);
            entries_.erase(found);
        }
        return true;  // the connection closes when the last user lets go
    }

  private:
    std::shared_mutex lock_;  // lookups share it; adding and removing take it alone
    std::map<int32_t, std::shared_ptr<ClientEntry>> entries_;
    int32_t next_ = 0;
};

ClientTable& Clients() {
    static ClientTable table;
    return table;
}

// Runs call on the object behind handle under its lock; 11013 for an unknown handle.
template <typename Call>
int32_t WithClient(int32_t handle, Call call) {
    std::shared_ptr<ClientEntry> entry = Clients().Find(handle);
    if (!entry)
        return ErrBadParam;
    std::lock_guard<std::mutex> guard(entry->lock);
    return call(entry->client);
}

std::string TextOrEmpty(const char* text) {
    return text ? std::string(text) : std::string();
}

bool ReadWholeFile(const std::string& path, std::string* content) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (file.bad())
        return false;
    *content = bytes.str();
    return true;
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
            if (mail.attachmentName.empty() || !ReadWholeFile(path, &mail.attachmentContent))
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
        return WithClient(handle, [&](NolixClient& client) { return client.GetParam(key, value); });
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
