// Failed requests of the update cycle: counting the tries, repeating a request after a second,
// moving to the next server and to the data-update URLs, and the error once nothing is left.
#include <cstdio>
#include <string>

#include "common/log.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/core/network_error_text.h"
#include "launcher/core/private_messages.h"
#include "launcher/core/update_attempts.h"
#include "launcher/net/context_log.h"
#include "platform/text/text.h"
#include "platform/time/clock.h"
#include "platform/time/local_time.h"
#include "window_system/timer.h"

namespace {

// Delay of every retry timer set here: a failed request is repeated, or the next data-update URL
// is tried, one second after the failure.
constexpr uint32_t kRetryDelayMs = 1000;
// Id passed both to LanguageString for the log line and to the server input box, so the two show
// the same text.
constexpr int kStringNoServer = 113;

// Values kept in failedKind_ and dispatched by RepeatRequest; zero in failedKind_ means no failed
// request was recorded, which ShowNoServerLeft turns into a fatal box with only Ok.
enum eFailedKind : int {
    kFailedLicense = 5,
    kFailedManifest = 6,
    kFailedFile = 7,
    kFailedAssistantCommand = 9,
};

// The line names the system's text of the error code; an answer's body (a 503 page, or whatever
// bytes a broken server sends) never goes into it.
std::string NetworkErrorLine(const std::string& request, uint32_t error, uint32_t status) {
    // ErrorText may give no text for an unknown code; the line then holds just the number.
    const char* text = NetEx::ErrorText(error);
    return "Network error, Request: " + request +
           "\n  .. System error code: " + std::to_string(error) + ", " + (text ? text : "") +
           "\n  .. Http error code: " + std::to_string(status);
}

}  // namespace

NetworkErrorStrings CLogic::NetworkErrorTexts() const {
    return {LanguageString(26),  LanguageString(27), LanguageString(28), LanguageString(29),
            LanguageString(116), LanguageString(31), LanguageString(32), LanguageString(33)};
}

// The kind of the failed download decides the path: most kinds count a try and set a one-second
// timer, a data-update failure moves on to the next URL, and a system-update failure is shown at
// once. The full error text is composed first so that every path can log or keep it.
void CLogic::OnNetworkError(uint32_t kind, uint32_t error, uint32_t status,
                            const std::string& text) {
    FailedRequest failed;
    failed.systemUpdate = kind == eDownloadKind_Kb;
    failed.status = status;
    failed.error = error;
    const char* systemText = NetEx::ErrorText(error);
    failed.systemText = systemText ? systemText : "";
    failed.body = text;
    // Without a downloader the failed request carries no URL.
    if (parts_->downloader)
        failed.url = parts_->downloader->GetRequestShownUrl();
    const NetEx::MaintenanceTimeFormatter formatTime = plat::FormatLocalDateTime;
    const NetworkErrorStrings strings = NetworkErrorTexts();
    // Without a window the one line on standard error must say what failed, where and why.
    const std::wstring errorText =
        headless_ ? plat::FromUtf8(DescribeFailedRequest(strings, failed, parts_->chosenLanguage,
                                                         formatTime, plat::SystemTimeMs()))
                  : ComposeNetworkErrorText(strings, failed, parts_->chosenLanguage, formatTime,
                                            plat::SystemTimeMs());
    const std::string shown = plat::ToUtf8(errorText);
    // Captures by reference and is only called within this method, so errorText and status are
    // still alive. The text is kept so that the box shown once every server has failed can repeat
    // the last error.
    auto retryAfterASecond = [&](uint32_t timer) {
        attempts_ = CountAttempt(attempts_, status, error);
        lastErrorText_ = errorText;
        plat::SetTimer(dialog_, timer, kRetryDelayMs);
    };
    switch (kind) {
        case eDownloadKind_Cud:
            LogLine("net error CUD file");
            // Nothing is counted here: each data-update URL is tried once, and
            // TryNextDataUpdateUrl resets the count.
            lastErrorText_ = errorText;
            plat::SetTimer(dialog_, kTimerNextDataUpdateUrl, kRetryDelayMs);
            break;
        case eDownloadKind_Kb:
            LogLine("net error KB file");
            // A system-update failure is not retried; the box appears straight away.
            ShowMessageBoxText(errorText);
            break;
        case eDownloadKind_License:
            LogLine("net error License");
            if (wizard_ && termsShown_) {
                // Only the terms in another language failed: the shown ones stand, and the
                // tries and the server choice belong to the work going on.
                LogLine("The terms stay in the language they were shown in");
                break;
            }
            retryAfterASecond(kTimerRetryLicense);
            break;
        case eDownloadKind_UpdateXml:
            LogLine(NetworkErrorLine("update.rxml", error, status));
            retryAfterASecond(kTimerRetryManifest);
            break;
        case eDownloadKind_FilePart: {
            std::string name;
            {
                // The lock is held only to copy the front item's name; with an empty queue the
                // logged name stays empty.
                plat::CriticalSectionLock hold(parts_->queue->lock);
                if (!parts_->queue->items.empty())
                    name = parts_->queue->items.front().name;
            }
            LogLine(NetworkErrorLine(name, error, status));
            retryAfterASecond(kTimerRetryFile);
            break;
        }
        // Only logged: no retry and no box follow.
        case eDownloadKind_Affiliate:
            LogLine("net error update Affiliate");
            break;
        default:
            LogLine("Network error of unknown kind " + std::to_string(kind) + ": " + shown);
            break;
    }
}

// Every retry step checks this first, because each one dereferences the downloader.
bool CLogic::NetworkStarted(const char* step) const {
    if (parts_->downloader)
        return true;
    LogLine(std::string(step) + ": the network is not started");
    return false;
}

void CLogic::RequestLicense() {
    if (!parts_->downloader->DownloadLicense(parts_->values.urlLicense))
        LogLine("License request could not be sent");
}

void CLogic::RetryLicenseDownload() {
    RetryOrFailOver(kFailedLicense, "Retry license download",
                    "continue downloading license attempt #");
}

void CLogic::RetryManifestDownload() {
    RetryOrFailOver(kFailedManifest, "Retry update manifest download",
                    "continue downloading xml attempt #");
}

void CLogic::RetryFileDownload() {
    RetryOrFailOver(kFailedFile, "Retry file download", "continue downloading attempt #");
}

// Closing or an unstarted network stops everything. Otherwise, while AttemptsRanOut still allows
// tries, the same request is repeated on the same server; once it says no, FailOver takes over.
void CLogic::RetryOrFailOver(int failedKind, const char* step, const char* attemptLine) {
    if (closing_ || !NetworkStarted(step))
        return;
    if (AttemptsRanOut(attempts_)) {
        LogLine("attempts run out");
        FailOver(failedKind);
        return;
    }
    LogLine(attemptLine + std::to_string(attempts_));
    RepeatRequest(failedKind);
}

// The kind is stored before the switch because RetryFailedRequest repeats it and ShowNoServerLeft
// offers it again. Another server is preferred. A custom URL set by the player rules out the
// data-update URLs, so its failure goes straight to the no-server box.
void CLogic::FailOver(int failedKind) {
    failedKind_ = failedKind;
    CUrlSelector& urls = parts_->urls;
    if (urls.SelectServerURL()) {
        RetryFailedRequest();
        return;
    }
    if (!urls.GetCustomURL().empty()) {
        ShowNoServerLeft();
        return;
    }
    TryNextDataUpdateUrl();
}

void CLogic::RetryFailedRequest() {
    if (closing_ || !NetworkStarted("Repeat failed request"))
        return;
    parts_->downloader->SetServerUrl(parts_->urls.GetSelectedURL());
    // A new server starts its own count of tries at one.
    attempts_ = 1;
    RepeatRequest(failedKind_);
}

void CLogic::RepeatRequest(int kind) {
    switch (kind) {
        case kFailedLicense:
            RequestLicense();
            break;
        case kFailedManifest:
            RequestManifest();
            break;
        case kFailedFile:
            RequestNextItem();
            break;
        // The command resent is the one kept in pendingAssistantCommand_ when it was first sent.
        case kFailedAssistantCommand:
            SendAssistantRecord(pendingAssistantCommand_);
            break;
        default:
            LogLine("Show current step again: not available");
            break;
    }
}

void CLogic::TryNextDataUpdateUrl() {
    if (closing_ || !NetworkStarted("Next data-update URL"))
        return;
    CUrlSelector& urls = parts_->urls;
    // Once SelectUpdateURL finds no further URL, the run has nothing left to try.
    if (!urls.SelectUpdateURL()) {
        ShowNoServerLeft();
        return;
    }
    // The count restarts here so that requests made through servers from the new list get their
    // full share of tries.
    attempts_ = 1;
    if (!parts_->downloader->DownloadCUDFile(urls.GetSelectedUpdateURL()))
        LogLine("Server-list request could not be sent");
}

void CLogic::ShowNoServerLeft() {
    LogLine("No server left, control 12424: " + plat::ToUtf8(LanguageString(kStringNoServer)));
    // The input box is offered only with a wizard, a recorded failed request and no close in
    // progress; otherwise the fallback box below is used.
    if (wizard_ && failedKind_ != 0 && !closing_) {
        // The player may name a server to try; an address tried before is forgotten first.
        parts_->urls.DropCustomURL();
        LogLine("MessageBox: " + plat::ToUtf8(ShowControlCharacters(lastErrorText_)));
        runFailed_ = true;
        wizard_->ShowServerInputBox(lastErrorText_, kStringNoServer, failedKind_);
        return;
    }
    // Retry starts over with the servers; Cancel ends the run.
    ShowBox(lastErrorText_, failedKind_ != 0 ? failedKind_ : wiz::kPurposeFatal,
            failedKind_ != 0 ? wiz::kBoxTypeRetryCancel : wiz::kBoxTypeOk, true);
}
