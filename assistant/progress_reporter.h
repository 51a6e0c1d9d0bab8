#pragma once
// Progress reports to the launcher: 0 and 100 always go out, the steps between only when more than
// 55 ms passed since the last report, so a fast loop never floods the launcher's queue.
#include <cstdint>
#include <functional>

class ProgressReporter {
public:
    // send posts one report; nowMs reads a steady millisecond clock.
    ProgressReporter(std::function<void(int percent)> send, std::function<uint64_t()> nowMs);

    void Report(int percent, bool forced);

private:
    std::function<void(int)> send_;
    std::function<uint64_t()> nowMs_;
    bool sentAny_ = false;
    uint64_t lastMs_ = 0;
};

// Counts the items of a tree operation and reports 1..99 percent as they are done.
class TreeProgress {
public:
    explicit TreeProgress(ProgressReporter& reporter) : reporter_(reporter) {}
    void Reset(int64_t total);
    void Step();

private:
    ProgressReporter& reporter_;
    int64_t done_ = 0;
    int64_t total_ = 0;
    int lastPercent_ = -1;
};

// The steady clock of the process in milliseconds.
uint64_t SteadyMilliseconds();
