#include "assistant/progress_reporter.h"

#include <algorithm>
#include <chrono>

namespace {
constexpr uint64_t kMinimumGapMs = 55;
}

ProgressReporter::ProgressReporter(std::function<void(int)> send, std::function<uint64_t()> nowMs)
    : send_(std::move(send)), nowMs_(std::move(nowMs)) {}

void ProgressReporter::Report(int percent, bool forced) {
    const uint64_t now = nowMs_();
    if (!forced && sentAny_ && now - lastMs_ <= kMinimumGapMs)
        return;
    sentAny_ = true;
    lastMs_ = now;
    send_(percent);
}

void TreeProgress::Reset(int64_t total) {
    done_ = 0;
    total_ = total;
    lastPercent_ = -1;
}

void TreeProgress::Step() {
    ++done_;
    if (total_ <= 0)
        return;
    const int percent = static_cast<int>((done_ * 100 / total_) * 98 / 100 + 1);
    if (percent == lastPercent_)
        return;
    lastPercent_ = percent;
    reporter_.Report(std::clamp(percent, 1, 99), false);
}

uint64_t SteadyMilliseconds() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
