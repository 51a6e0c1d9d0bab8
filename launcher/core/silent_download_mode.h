#pragma once
// What a starting launcher does beside the other launchers of its program.
enum SilentDownloadMode : int {
    // Exactly one other launcher runs and it downloads silently: this one may run.
    sdmRun = 0,
    // No other launcher runs (or this run uninstalls, or restarts): normal work.
    sdmFull = 1,
    // Another launcher works in the foreground (or several run, or none answered): this one ends.
    sdmExit = 2,
};

inline const char* SilentDownloadModeName(int mode) {
    switch (mode) {
        case sdmRun:
            return "sdmRun";
        case sdmFull:
            return "sdmFull";
        default:
            return "sdmExit";
    }
}
