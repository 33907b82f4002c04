/*
 * Gives each name one shared recursive mutex, whose owner is the calling thread's ThreadOwnership
 * record. Wait and Release compare owner_ with that record under lock_, and freed_ wakes a waiter
 * when the mutex frees. A first Wait adds a weak handle to the thread's list, and the last Release
 * takes it out. When the thread ends, the record's destructor calls AbandonBy for every mutex
 * still alive, so the next waiter gets Abandoned. OpenNamedMutex hands out shared handles through
 * a process-wide map of weak handles by name.
 */
#include "platform/NamedMutex.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

namespace platform {

namespace internal {

// One per thread: the mutexes the thread owns, so that its end can abandon them. Only the thread
// itself touches its list, so the list needs no lock.
struct ThreadOwnership {
    std::vector<std::weak_ptr<NamedMutex>> held;

    // Runs at thread exit. Entries whose mutex is already gone are skipped, and AbandonBy does
    // nothing for a mutex this thread no longer owns.
    ~ThreadOwnership() {
        for (const std::weak_ptr<NamedMutex>& entry : held) {
            if (std::shared_ptr<NamedMutex> mutex = entry.lock()) {
                mutex->AbandonBy(this);
            }
        }
    }

    void Add(std::weak_ptr<NamedMutex> mutex) { held.push_back(std::move(mutex)); }

    void Remove(const NamedMutex* mutex) {
        std::erase_if(held, [mutex](const std::weak_ptr<NamedMutex>& entry) {
            std::shared_ptr<NamedMutex> held_mutex = entry.lock();
            // Expired entries are pruned here as well, so the list does not grow with mutexes that
            // were destroyed while held.
            return !held_mutex || held_mutex.get() == mutex;
        });
    }
};

}  // namespace internal

namespace {

internal::ThreadOwnership& CurrentThread() {
    thread_local internal::ThreadOwnership ownership;
    return ownership;
}

struct MutexRegistry {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<NamedMutex>> byName;
};

MutexRegistry& Registry() {
    static MutexRegistry registry;
    return registry;
}

}  // namespace

MutexWaitResult NamedMutex::Wait(uint32_t milliseconds) {
    internal::ThreadOwnership& me = CurrentThread();
    std::unique_lock<std::mutex> guard(lock_);
    // A repeat wait by the owner only deepens the count; the thread's list already holds this
    // mutex.
    if (owner_ == &me) {
        ++depth_;
        return MutexWaitResult::Acquired;
    }
    auto isFree = [this] { return owner_ == nullptr; };
    if (milliseconds == kWaitForever) {
        freed_.wait(guard, isFree);
    } else if (!freed_.wait_for(guard, std::chrono::milliseconds(milliseconds), isFree)) {
        return MutexWaitResult::TimedOut;
    }
    owner_ = &me;
    depth_ = 1;
    const bool wasAbandoned = abandoned_;
    abandoned_ = false;
    guard.unlock();
    // weak_from_this is empty for a mutex not owned by a shared_ptr, so such a mutex never reaches
    // AbandonBy.
    me.Add(weak_from_this());
    return wasAbandoned ? MutexWaitResult::Abandoned : MutexWaitResult::Acquired;
}

bool NamedMutex::Release() {
    internal::ThreadOwnership& me = CurrentThread();
    std::unique_lock<std::mutex> guard(lock_);
    if (owner_ != &me) {
        return false;
    }
    // Two waits need two releases: depth 2 drops to 1 and the mutex stays owned.
    if (--depth_ > 0) {
        return true;
    }
    owner_ = nullptr;
    guard.unlock();
    freed_.notify_one();
    me.Remove(this);
    return true;
}

void NamedMutex::AbandonBy(const internal::ThreadOwnership* owner) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (owner_ != owner) {
            return;
        }
        owner_ = nullptr;
        depth_ = 0;
        // The flag stays set until the next successful Wait, which reports Abandoned and clears
        // it.
        abandoned_ = true;
    }
    freed_.notify_one();
}

std::shared_ptr<NamedMutex> OpenNamedMutex(const std::string& name) {
    if (name.empty()) {
        return std::make_shared<NamedMutex>();
    }
    MutexRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // Expired slots go first, so the map holds no names whose mutexes are gone; reopening such a
    // name yields a new mutex.
    std::erase_if(registry.byName, [](const auto& entry) { return entry.second.expired(); });
    // operator[] creates an empty slot for an unknown name; an empty slot locks to null and is
    // filled below.
    std::weak_ptr<NamedMutex>& slot = registry.byName[name];
    std::shared_ptr<NamedMutex> mutex = slot.lock();
    if (!mutex) {
        mutex = std::make_shared<NamedMutex>();
        slot = mutex;
    }
    return mutex;
}

}  // namespace platform
