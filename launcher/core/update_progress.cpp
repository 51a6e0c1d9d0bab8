#include "launcher/core/update_progress.h"

#include <cmath>
#include <limits>

UpdateProgressView ComputeUpdateProgress(const UpdateCounters& counters) {
    UpdateProgressView view;
    view.totalKb = static_cast<double>(counters.totalBytes) / 1024.0;
    view.doneKb = static_cast<double>(counters.doneBytes) / 1024.0;
    if (view.totalKb == 0)
        view.totalKb = view.doneKb;
    view.download = view.totalKb > view.doneKb || counters.newLauncher;
    view.percent = 100;
    if (view.download) {
        if (view.totalKb > 0)
            view.percent = view.doneKb * 100.0 / view.totalKb;
        return view;
    }
    const uint64_t unpackTotalKb = counters.unpackTotalBytes / 1024;
    if (unpackTotalKb > 0)
        view.percent = static_cast<double>((counters.unpackedBytes / 1024) * 100 / unpackTotalKb);
    return view;
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    return a > max - b ? max : a + b;
}

int ClampedPercent(double percent) {
    if (!(percent > 0))
        return 0;
    if (percent >= 100)
        return 100;
    return static_cast<int>(percent);
}
