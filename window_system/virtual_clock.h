#pragma once
// Time that moves only when told. A thread's window timers can run on it (the offscreen window
// backend does this), so that a test fast-forwards instead of waiting.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace plat {

class CVirtualClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    TimePoint Now() const { return TimePoint(std::chrono::milliseconds(ms_.load())); }
    int64_t NowMs() const { return ms_.load(); }
    void Advance(uint32_t milliseconds) { ms_ += milliseconds; }

private:
    std::atomic<int64_t> ms_{0};
};

// Runs the calling thread's timers on `clock` (null: on the system's steady clock again); timers
// already running keep the time they had left. On a virtual clock, timers become due only when
// the clock moves, and the thread that owns the queue moves it (a waiting GetMessage is not woken
// by the clock); GetMessageTimeout's limit stays in real time.
void SetThreadTimerClock(std::shared_ptr<const CVirtualClock> clock);

// The time of the calling thread's timers in milliseconds from an arbitrary start: the virtual
// clock's count when one is set, else the steady clock's. For measuring spans between events.
int64_t ThreadClockNowMs();

// Milliseconds until the calling thread's next timer is due on its clock (0 when one is due);
// nullopt when no timer runs.
std::optional<int64_t> NextTimerDueMs();

}  // namespace plat
