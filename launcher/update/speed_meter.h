#pragma once
// Download speed over a sliding window of recent progress reports, and the time the bytes still
// queued would take at that speed. Fed and read on one thread; the clock can be replaced in tests.
#include <cstdint>
#include <deque>
#include <functional>

class CSpeedMeter {
public:
    // Milliseconds of a steady clock.
    using Clock = std::function<int64_t()>;
    static constexpr int64_t kDefaultWindowMs = 3000;

    explicit CSpeedMeter(int64_t windowMs = kDefaultWindowMs);
    void SetClock(Clock clock) { clock_ = std::move(clock); }

    // `bytes` arrived now.
    void Add(uint64_t bytes);
    // Forgets every report (a new series of downloads).
    void Reset() {
        samples_.clear();
        windowBytes_ = 0;
    }
    // Bytes per second over the window; 0 before two reports or after a silence longer than it.
    double GetSpeed();
    // Whole seconds (rounded up) for `bytesQueued` at the current speed; -1 when the speed is
    // unknown, 0 when nothing is queued.
    int64_t GetTimeLeft(uint64_t bytesQueued);

private:
    struct Sample {
        int64_t timeMs;
        uint64_t bytes;
    };
    void Forget(int64_t nowMs);

    int64_t windowMs_;
    Clock clock_;
    // The oldest sample only marks where the window starts; its bytes came before it.
    std::deque<Sample> samples_;
    // The bytes of every sample but the oldest: the speed is read at every progress report.
    uint64_t windowBytes_ = 0;
};
