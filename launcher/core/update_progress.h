#pragma once
// The numbers behind the one progress display of the update cycle: which view (download or
// unpack), its percent and the kilobytes done and in total.
#include <cstdint>

struct UpdateCounters {
    uint64_t totalBytes = 0;        // bytes to download in this cycle
    uint64_t doneBytes = 0;         // bytes received so far (finished files and the current one)
    uint64_t unpackTotalBytes = 0;  // summed size of the packages to unpack
    uint64_t unpackedBytes = 0;     // the unpacker's last positive progress value
    bool newLauncher = false;       // the manifest announced a new launcher
};

struct UpdateProgressView {
    bool download = false;  // false: the unpack view
    double percent = 0;     // not clamped; the bar clamps its whole value to 0..100
    double doneKb = 0;
    double totalKb = 0;
};

UpdateProgressView ComputeUpdateProgress(const UpdateCounters& counters);

// Sums of sizes stop at the largest value instead of wrapping to a small one.
uint64_t SaturatingAdd(uint64_t a, uint64_t b);

// The whole percent a progress bar shows: 0..100 whatever the counters say.
int ClampedPercent(double percent);
