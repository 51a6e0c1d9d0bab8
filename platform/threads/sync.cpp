/*
 * Implements in-process events as a flag guarded by a mutex and a condition variable, shared
 * through Impl. Set raises the flag, kicks every MultiWaiter registered on the event, and wakes
 * that event's own waiters. Wait consumes the flag under the event's mutex. WaitAny puts one stack
 * MultiWaiter on each event's list and scans the events with TryConsume. It sleeps until a kick or
 * the deadline, then takes its waiter off every list before returning. Each waiters list is
 * changed only under that event's mutex.
 */
#include "platform/threads/sync.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace plat {

namespace {

// One thread blocked in WaitAny; every event it watches kicks it when set.
struct MultiWaiter {
    std::mutex mutex;
    std::condition_variable cv;
    // A Set that lands between WaitAny's scan and its sleep leaves this true, so the sleep returns
    // at once and nothing is missed.
    bool kicked = false;

    void Kick() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            kicked = true;
        }
        cv.notify_all();
    }
};

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineAfter(uint32_t milliseconds) {
    return Clock::now() + std::chrono::milliseconds(milliseconds);
}

}  // namespace

struct Event::Impl {
    const bool manualReset;
    mutable std::mutex mutex;
    std::condition_variable cv;
    bool set;
    // Pointers to the MultiWaiters of threads now inside WaitAny; each one is removed before its
    // WaitAny returns.
    std::vector<MultiWaiter*> waiters;

    Impl(bool manual, bool initial) : manualReset(manual), set(initial) {}

    // Called with the mutex held.
    bool ConsumeLocked() {
        if (!set)
            return false;
        if (!manualReset)
            set = false;
        return true;
    }

    bool TryConsume() {
        std::lock_guard<std::mutex> lock(mutex);
        return ConsumeLocked();
    }
};

Event::Event(bool manualReset, bool initiallySet)
    : impl_(std::make_shared<Impl>(manualReset, initiallySet)) {}

Event::~Event() = default;

void Event::Set() {
    std::vector<MultiWaiter*> waiters;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->set = true;
        // The copy is taken under the lock; the kicks must also happen under it, for the reason
        // stated below.
        waiters = impl_->waiters;
        // Kicking under the lock keeps a waiter from unregistering (and vanishing) meanwhile.
        for (MultiWaiter* waiter : waiters)
            waiter->Kick();
    }
    // A set manual-reset event stays set, so every waiter may go on. An auto-reset event can be
    // consumed only once, so one wakeup is enough.
    if (impl_->manualReset) {
        impl_->cv.notify_all();
    } else {
        impl_->cv.notify_one();
    }
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->set = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->set;
}

// wait_until returns the predicate's value, so after a true return `set` is true, and
// ConsumeLocked clears it for an auto-reset event.
bool Event::Wait(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    auto ready = [&] { return impl_->set; };
    if (milliseconds == kInfinite) {
        impl_->cv.wait(lock, ready);
    } else if (!impl_->cv.wait_until(lock, DeadlineAfter(milliseconds), ready)) {
        return false;
    }
    return impl_->ConsumeLocked();
}

int WaitAny(std::initializer_list<Event*> events, uint32_t milliseconds) {
    // With kInfinite the deadline is never read, so 0 is passed in its place.
    const auto deadline = DeadlineAfter(milliseconds == kInfinite ? 0 : milliseconds);
    MultiWaiter waiter;
    // Registering before the first scan means a Set that comes after the scan still kicks this
    // waiter.
    for (Event* event : events) {
        std::lock_guard<std::mutex> lock(event->impl_->mutex);
        event->impl_->waiters.push_back(&waiter);
    }
    int found = kWaitTimeout;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(waiter.mutex);
            waiter.kicked = false;
        }
        int index = 0;
        for (Event* event : events) {
            // The first event in list order that can be consumed wins, and no later event is
            // touched. With an empty list, the call waits out the timeout and returns
            // kWaitTimeout.
            if (event->impl_->TryConsume()) {
                found = index;
                break;
            }
            ++index;
        }
        if (found != kWaitTimeout)
            break;
        std::unique_lock<std::mutex> lock(waiter.mutex);
        if (milliseconds == kInfinite) {
            waiter.cv.wait(lock, [&] { return waiter.kicked; });
        } else if (!waiter.cv.wait_until(lock, deadline, [&] { return waiter.kicked; })) {
            break;
        }
    }
    // Unregistering before returning keeps every event from holding a pointer to this stack
    // object.
    for (Event* event : events) {
        std::lock_guard<std::mutex> lock(event->impl_->mutex);
        auto& list = event->impl_->waiters;
        list.erase(std::remove(list.begin(), list.end(), &waiter), list.end());
    }
    return found;
}

}  // namespace plat
