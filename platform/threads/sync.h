#pragma once
// Events and critical sections with the semantics the system's worker threads rely on.
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>

namespace plat {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
// WaitAny's answer when no event was signalled in time.
constexpr int kWaitTimeout = -1;

class Event {
public:
    // A manual-reset event stays set until Reset; an auto-reset event releases one waiter and
    // clears itself.
    Event(bool manualReset, bool initiallySet);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True when the event was (or became) set within the time; consumes an auto-reset event.
    bool Wait(uint32_t milliseconds);
    // Current state without waiting or consuming.
    bool IsSet() const;

    struct Impl;

private:
    friend int WaitAny(std::initializer_list<Event*> events, uint32_t milliseconds);
    std::shared_ptr<Impl> impl_;
};

// Waits until one of the events is set; returns its index (the first set one in list order wins)
// or kWaitTimeout. Only the returned event is consumed when it is auto-reset.
int WaitAny(std::initializer_list<Event*> events, uint32_t milliseconds);

// Recursive lock: code that calls back under the lock may enter it again on the same thread.
class CriticalSection {
public:
    void Enter() { mutex_.lock(); }
    bool TryEnter() { return mutex_.try_lock(); }
    void Leave() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& section) : section_(section) { section_.Enter(); }
    ~CriticalSectionLock() { section_.Leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& section_;
};

}  // namespace plat
