#include "launcher/update/speed_meter.h"

#include <chrono>
#include <cmath>

namespace {

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CSpeedMeter::CSpeedMeter(int64_t windowMs)
    : windowMs_(windowMs > 0 ? windowMs : 1), clock_(SteadyMs) {}

void CSpeedMeter::Forget(int64_t nowMs) {
    // Keep one sample at or before the window's start as its left edge.
    while (samples_.size() >= 2 && samples_[1].timeMs <= nowMs - windowMs_) {
        // The second sample becomes the edge: its bytes leave the window.
        windowBytes_ -= samples_[1].bytes;
        samples_.pop_front();
    }
    // After a silence longer than the window, only the edge would remain: nothing is flowing.
    if (samples_.size() == 1 && samples_.front().timeMs <= nowMs - windowMs_)
        samples_.clear();
}

void CSpeedMeter::Add(uint64_t bytes) {
    const int64_t now = clock_();
    Forget(now);
    if (!samples_.empty() && samples_.back().timeMs == now)
        samples_.back().bytes += bytes;
    else
        samples_.push_back({now, bytes});
    if (samples_.size() >= 2)
        windowBytes_ += bytes;
}

double CSpeedMeter::GetSpeed() {
    const int64_t now = clock_();
    Forget(now);
    if (samples_.size() < 2)
        return 0.0;
    const uint64_t bytes = windowBytes_;
    const int64_t spanMs = now - samples_.front().timeMs;
    if (spanMs <= 0)
        return 0.0;
    return static_cast<double>(bytes) * 1000.0 / static_cast<double>(spanMs);
}

int64_t CSpeedMeter::GetTimeLeft(uint64_t bytesQueued) {
    if (bytesQueued == 0)
        return 0;
    const double speed = GetSpeed();
    if (speed <= 0.0)
        return -1;
    return static_cast<int64_t>(std::ceil(static_cast<double>(bytesQueued) / speed));
}
