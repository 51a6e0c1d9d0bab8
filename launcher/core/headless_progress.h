#pragma once
// Runs without a window: whether this run is one, and the progress lines it prints instead of
// the progress page.
#include <cstdint>
#include <string>

// Asked for with the switch, or no display to show a window on ("DISPLAY" and "WAYLAND_DISPLAY"
// unset or empty).
bool IsHeadlessRun(bool askedFor);

// `text` (UTF-8) as one line that a terminal shows as it is: line breaks, escape sequences and
// every other control character (C0, DEL and C1) become spaces, since a server's or a package's
// words must not move the cursor, retitle the window or hide what was printed before.
std::string TerminalLine(const std::string& text);

struct HeadlessProgressValues {
    std::string step;  // "download" or "unpack"
    double percent = 0;
    uint64_t doneBytes = 0;
    uint64_t totalBytes = 0;
    double bytesPerSecond = 0;  // 0: unknown
    int64_t secondsLeft = -1;   // below 0: unknown
};

// "download  42.0%  1.2 MiB / 3.0 MiB  512.0 KiB/s  0:04 left"; speed and time are left out
// while unknown.
std::string FormatHeadlessProgress(const HeadlessProgressValues& values);

// Decides when a line goes out: on a terminal every change rewrites the line in place; otherwise
// one plain line when the step changes, and at most one a second within a step, with the last
// state of a step written before the next step and at the end.
class HeadlessProgressPrinter {
public:
    explicit HeadlessProgressPrinter(bool terminal) : terminal_(terminal) {}
    // The text to write for this update ("" for nothing), given the time in milliseconds.
    std::string Update(const HeadlessProgressValues& values, int64_t nowMs);
    // What ends the progress output before another message (a line end after an in-place line).
    std::string Finish();
    // Whether any progress was shown (the step that ran, "" before the first update).
    const std::string& LastStep() const { return lastStep_; }

private:
    bool terminal_;
    std::string lastStep_;
    std::string lastLine_;
    int64_t lastPrintMs_ = 0;
    std::string pending_;  // plain output: the newest line the pacing held back
    bool open_ = false;    // an in-place line waits for its end
};

struct HeadlessDoneValues {
    bool newInstallation = false;
    std::string fullName;
    std::string version;  // "" when the manifest names none
    std::string folder;
    uint64_t downloadedBytes = 0;
};

// The last line of a run that did its job: "Installed Demo Quest 1.0.0 in /opt/Demo Quest
// (downloaded 3.0 MiB)", "Updated ... to 1.0.1 ..." or "... is up to date".
std::string HeadlessDoneLine(const HeadlessDoneValues& values);
