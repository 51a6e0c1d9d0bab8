#include "launcher/core/headless_progress.h"

#include <cstdio>
#include <iterator>

#include "platform/process/standard_streams.h"

namespace {

constexpr int64_t kPlainLineIntervalMs = 1000;

std::string Size(double bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    size_t unit = 0;
    while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
        bytes /= 1024;
        ++unit;
    }
    char out[48];
    std::snprintf(out, sizeof out, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return out;
}

bool HasValue(const std::optional<std::string>& value) {
    return value && !value->empty();
}

}  // namespace

bool IsHeadlessRun(bool askedFor) {
    return askedFor || (!HasValue(plat::EnvironmentValue("DISPLAY")) &&
                        !HasValue(plat::EnvironmentValue("WAYLAND_DISPLAY")));
}

std::string TerminalLine(const std::string& text) {
    std::string line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // U+0080 to U+009F are two bytes in UTF-8: 0xC2 and 0x80 to 0x9F.
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
        if (c1)
            ++i;
        line += (c < 0x20 || c == 0x7F || c1) ? ' ' : text[i];
    }
    return line;
}

std::string FormatHeadlessProgress(const HeadlessProgressValues& values) {
    char percent[32];
    std::snprintf(percent, sizeof percent, "%5.1f%%", values.percent);
    std::string line = values.step + "  " + percent + "  " +
                       Size(static_cast<double>(values.doneBytes)) + " / " +
                       Size(static_cast<double>(values.totalBytes));
    if (values.bytesPerSecond > 0)
        line += "  " + Size(values.bytesPerSecond) + "/s";
    if (values.secondsLeft >= 0) {
        char left[48];
        std::snprintf(left, sizeof left, "  %lld:%02lld left",
                      static_cast<long long>(values.secondsLeft / 60),
                      static_cast<long long>(values.secondsLeft % 60));
        line += left;
    }
    return line;
}

std::string HeadlessProgressPrinter::Update(const HeadlessProgressValues& values, int64_t nowMs) {
    const std::string line = FormatHeadlessProgress(values);
    const bool newStep = values.step != lastStep_;
    if (terminal_) {
        if (line == lastLine_)
            return {};
        std::string out = (newStep && open_) ? "\n" : "\r";
        out += line + "\x1b[K";
        lastStep_ = values.step;
        lastLine_ = line;
        open_ = true;
        return out;
    }
    if (!newStep && nowMs - lastPrintMs_ < kPlainLineIntervalMs) {
        pending_ = line == lastLine_ ? std::string() : line;
        return {};
    }
    // A step's last state goes out before the next step starts.
    std::string out = newStep && !pending_.empty() ? pending_ + "\n" : std::string();
    pending_.clear();
    lastStep_ = values.step;
    lastLine_ = line;
    lastPrintMs_ = nowMs;
    return out + line + "\n";
}

std::string HeadlessProgressPrinter::Finish() {
    std::string out;
    if (!pending_.empty())
        out = pending_ + "\n";
    pending_.clear();
    if (open_)
        out += "\n";
    open_ = false;
    return out;
}

std::string HeadlessDoneLine(const HeadlessDoneValues& values) {
    const std::string build = values.version.empty() ? std::string() : " " + values.version;
    const std::string downloaded =
        values.downloadedBytes == 0
            ? std::string()
            : " (downloaded " + Size(static_cast<double>(values.downloadedBytes)) + ")";
    if (values.newInstallation)
        return "Installed " + values.fullName + build + " in " + values.folder + downloaded;
    if (values.downloadedBytes == 0)
        return values.fullName + build + " in " + values.folder + " is up to date";
    return "Updated " + values.fullName + (build.empty() ? "" : " to" + build) + " in " +
           values.folder + downloaded;
}
