// The one progress display of the update cycle, fed by the download and by the unpacker.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "common/log.h"
#include "launcher/core/headless_progress.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "platform/text/text.h"
#include "platform/time/clock.h"

namespace {

// Keys for LanguageString. The downloading and unpacking ones also reach the wizard as
// TextPart::String, so the status text and the wizard page show the same strings.
constexpr int kStringDownloading = 4;
constexpr int kStringUnpacking = 16;
constexpr int kStringTrayPercent = 8;
constexpr int kStringTrayPaused = 9;

// The string's first two "%.1f" (or the one "%d%s") filled in; the text comes from the language
// table, so nothing of it reaches a format function.
std::wstring FillNumbers(std::wstring text, const std::wstring& first, const std::wstring& second) {
    // Each pass fills the first '%' that does not begin "%%", and the placeholder runs through its
    // first letter. Example: "%d%s" with "42" and "%" becomes "42%s", then "42%". When no
    // placeholder is left, any remaining values are dropped.
    for (const std::wstring* value : {&first, &second}) {
        size_t at = text.find(L'%');
        while (at != std::wstring::npos && at + 1 < text.size() && text[at + 1] == L'%')
            at = text.find(L'%', at + 2);
        if (at == std::wstring::npos)
            break;
        size_t end = at + 1;
        while (end < text.size() && !iswalpha(text[end]))
            ++end;
        // A placeholder with no closing letter is replaced through to the end of the text.
        text.replace(at, end < text.size() ? end - at + 1 : end - at, *value);
    }
    return text;
}

// "%%" of a filled-in text as the one "%" it stands for.
std::wstring WithPercentSigns(std::wstring text) {
    // The search resumes one past the sign that was kept, so "%%%%" becomes "%%" and not "%".
    for (size_t at = text.find(L"%%"); at != std::wstring::npos; at = text.find(L"%%", at + 1))
        text.erase(at, 1);
    return text;
}

std::wstring OneDecimal(double value) {
    char out[64];
    std::snprintf(out, sizeof out, "%.1f", value);
    return plat::FromUtf8(out);
}

}  // namespace

void CLogic::UpdateProgress(int64_t unpackedBytes) {
    UpdateCounters& counters = parts_->counters;
    // Sums the bytes still missing from the queued items, under the queue's lock. An item already
    // at or above its size counts as zero.
    uint64_t remaining = 0;
    {
        plat::CriticalSectionLock hold(parts_->queue->lock);
        for (const CDownloadItem& item : parts_->queue->items)
            remaining =
                SaturatingAdd(remaining, item.size > item.present ? item.size - item.present : 0);
    }
    // Done bytes are what the queue no longer misses plus the running count from
    // AddDownloadProgress, capped at the total. Example: a total of 1000 with 600 missing and
    // currentBytes at 150 gives 400 + 150 = 550.
    const uint64_t received = counters.totalBytes > remaining ? counters.totalBytes - remaining : 0;
    counters.doneBytes = SaturatingAdd(received, parts_->currentBytes);
    if (counters.doneBytes > counters.totalBytes && counters.totalBytes > 0)
        counters.doneBytes = counters.totalBytes;
    // Download reports pass 0, so the last unpack count stays.
    if (unpackedBytes > 0)
        counters.unpackedBytes = static_cast<uint64_t>(unpackedBytes);
    counters.newLauncher = newLauncherNeeded_;
    const UpdateProgressView view = ComputeUpdateProgress(counters);
    progress_ = view;
    std::wstring status;
    if (view.download || silentDownloadActive_) {
        // The download's share: a silent download keeps its files, so nothing is unpacked yet.
        const double percent =
            view.totalKb > 0 ? std::min(100.0, view.doneKb * 100 / view.totalKb) : 100.0;
        // The tray string takes one number, so the second value is empty.
        const std::wstring tray = WithPercentSigns(
            FillNumbers(LanguageString(downloadPaused_ ? kStringTrayPaused : kStringTrayPercent),
                        OneDecimal(percent), std::wstring()));
        // The tooltip is set only when its text differs from the last one.
        if (tray != trayProgressText_) {
            trayProgressText_ = tray;
            SetTrayIconTooltip();
        }
        // Shows the kilobytes done and the total, each with one decimal.
        status = FillNumbers(LanguageString(kStringDownloading), OneDecimal(view.doneKb),
                             OneDecimal(view.totalKb));
    } else
        status = FillNumbers(LanguageString(kStringUnpacking),
                             std::to_wstring(static_cast<int>(view.percent)), L"%");
    statusText_ = status;
    if (headless_)
        PrintHeadlessProgress();
    if (wizard_)
        ShowWizardProgress(view);
}

void CLogic::ShowWizardProgress(const UpdateProgressView& view) {
    // Held to the bar's range before it becomes a whole number (a double out of range has none).
    const int32_t percent = view.percent >= 100 ? 100
                            : view.percent > 0  ? static_cast<int32_t>(view.percent)
                                                : 0;
    // A download reports every few kilobytes: the page is drawn ten times a second at most.
    const int64_t now = plat::SystemTimeMs();
    // A clock that went back (a negative gap) does not hold the page back, and 100% is always
    // drawn.
    if (percent < 100 && now - wizardProgressShownMs_ >= 0 && now - wizardProgressShownMs_ < 100)
        return;
    wizardProgressShownMs_ = now;
    // During unpacking the page shows the whole percent and clears the speed line.
    if (!view.download && !silentDownloadActive_) {
        wizard_->SetDownloadStatus(
            {TextPart::String(kStringUnpacking), TextPart::Integer(percent), TextPart::Text(L"%")},
            percent);
        wizard_->SetSpeedLine(0, std::nullopt);
        return;
    }
    wizard_->SetDownloadStatus({TextPart::String(kStringDownloading), TextPart::Real(view.doneKb),
                                TextPart::Real(view.totalKb)},
                               percent);
    // Without a downloader, the speed line keeps what it last showed.
    if (!parts_->downloader)
        return;
    const UpdateCounters& counters = parts_->counters;
    const double speed = parts_->downloader->GetSpeed();
    // The time left is asked for the bytes still missing. A negative answer shows no time.
    const int64_t left = parts_->downloader->GetTimeLeft(
        counters.totalBytes > counters.doneBytes ? counters.totalBytes - counters.doneBytes : 0);
    wizard_->SetSpeedLine(
        speed > 0 ? static_cast<uint64_t>(speed) : 0,
        left >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(left)) : std::nullopt);
}

void CLogic::PrintHeadlessProgress() {
    HeadlessProgressValues values;
    // Each field follows the current step: the download counters with speed and time left, or the
    // unpack counters without them.
    values.step = progress_.download ? "download" : "unpack";
    values.percent = progress_.percent;
    const UpdateCounters& counters = parts_->counters;
    values.doneBytes = progress_.download ? counters.doneBytes : counters.unpackedBytes;
    values.totalBytes = progress_.download ? counters.totalBytes : counters.unpackTotalBytes;
    if (progress_.download && parts_->downloader) {
        values.bytesPerSecond = parts_->downloader->GetSpeed();
        values.secondsLeft = parts_->downloader->GetTimeLeft(
            counters.totalBytes > counters.doneBytes ? counters.totalBytes - counters.doneBytes
                                                     : 0);
    }
    std::cout << parts_->headlessProgress.Update(values, plat::SystemTimeMs()) << std::flush;
}

void CLogic::ShowUnpackProgress(intptr_t value) {
    UpdateProgress(value);
}

// Download progress adds to currentBytes, which UpdateProgress counts on top of what the queue no
// longer misses.
void CLogic::AddDownloadProgress(uint32_t bytes, bool) {
    parts_->currentBytes = SaturatingAdd(parts_->currentBytes, bytes);
    UpdateProgress(0);
}

void CLogic::ReportHeadlessDone() {
    if (!headless_)
        return;
    const UpdateCounters& counters = parts_->counters;
    const std::string& step = parts_->headlessProgress.LastStep();
    // An empty last step means no progress line was printed, so only the finish and done lines
    // follow.
    if (!step.empty()) {
        // The unpacker's last report may be held back by its pacing: the work is whole now.
        HeadlessProgressValues values;
        values.step = step;
        values.percent = 100;
        // An unpack total of 0 falls back to the download total.
        values.totalBytes = step == "download"              ? counters.totalBytes
                            : counters.unpackTotalBytes > 0 ? counters.unpackTotalBytes
                                                            : counters.totalBytes;
        values.doneBytes = values.totalBytes;
        std::cout << parts_->headlessProgress.Update(values, plat::SystemTimeMs());
    }
    std::cout << parts_->headlessProgress.Finish();
    // The done line states whether this was an install run, along with the name, client version,
    // folder and downloaded byte total.
    std::cout << TerminalLine(HeadlessDoneLine({runMode_ == rmInstall, plat::ToUtf8(fullName_),
                                                parts_->clientVersion, plat::ToUtf8(installFolder_),
                                                counters.totalBytes}))
              << std::endl;
}
