// Named mutexes of the service process.
//
// The gateway shares a few locks between its threads by name ("nolix_mutex", "nolix_gsm_mutex_name").
// OpenNamedMutex gives a handle to the mutex of that name, creating it when no handle to it is open;
// handles to one name share one mutex, and the mutex goes away with its last handle. An empty name
// always gives a new mutex of its own.
//
//     std::shared_ptr<platform::NamedMutex> m = platform::OpenNamedMutex("nolix_mutex");
//     if (m->Wait(10000) != platform::MutexWaitResult::TimedOut) { ...; m->Release(); }
//
// The mutex is recursive (the owner may wait again and must release as often) and knows its owner
// thread. A thread that ends while holding it abandons it: the next waiter gets it, and its wait
// reports Abandoned (only for a mutex held through a shared_ptr, as OpenNamedMutex gives it). Release
// by a thread that does not own the mutex fails and changes nothing.
// Everything here is thread-safe and throws nothing beyond allocation failure.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

// A wait of this many milliseconds never times out.
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

enum class MutexWaitResult {
    Acquired,   // the caller owns the mutex
    Abandoned,  // the caller owns the mutex; its previous owner thread ended without releasing it
    TimedOut,   // the caller does not own the mutex
};

namespace internal {
struct ThreadOwnership;
}

class NamedMutex : public std::enable_shared_from_this<NamedMutex> {
  public:
    NamedMutex() = default;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Waits at most `milliseconds` (kWaitForever: without limit) until the caller owns the mutex.
    MutexWaitResult Wait(uint32_t milliseconds);

    // Gives up one level of ownership; false when the calling thread does not own the mutex.
    bool Release();

    // Called when the owner thread ends: frees the mutex for the next waiter as abandoned.
    void AbandonBy(const internal::ThreadOwnership* owner);

  private:
    std::mutex lock_;
    std::condition_variable freed_;
    const internal::ThreadOwnership* owner_ = nullptr;
    uint32_t depth_ = 0;
    bool abandoned_ = false;
};

// The mutex of this name, shared with every other open handle to the same name.
std::shared_ptr<NamedMutex> OpenNamedMutex(const std::string& name);

}  // namespace platform
