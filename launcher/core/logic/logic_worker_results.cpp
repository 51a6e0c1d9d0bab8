// Results of the unpacker, the checker and the downloader's finished requests.
#include <memory>

#include "common/log.h"
#include "launcher/core/assistant_commands.h"
#include "launcher/core/file_error_text.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/net/request_httx.h"
#include "platform/text/system_error_text.h"
#include "platform/text/text.h"

namespace {

// Language strings of the file error box.
constexpr int kStringSystemErrorCode = 6;
constexpr int kStringSystemErrorDescription = 7;
constexpr int kStringUnableToUnpack = 20;
constexpr int kStringCannotCreateFile = 39;

enum eUnpackResult : intptr_t {
    kUnpackOk = 0,
    kUnpackFailed = 1,
    kUnpackFailedWithText = 2,
};

enum eCheckResult : intptr_t {
    kCheckDone = 0,
    kCheckOnlyLauncher = 1,
    kCheckServerInfoReady = 2,
    kCheckFailed = 3,
};

}  // namespace

void CLogic::OnUnpackResult(intptr_t result) {
    switch (result) {
        case kUnpackOk:
            LogLine("Finish unpack thread .. OK");
            if (!newLauncherUnpacked_)
                ProcessAfterDownload();
            else if (!runByClient_)
                PressRestartButton();
            break;
        case kUnpackFailed:
        case kUnpackFailedWithText:
            LogLine("Finish unpack thread .. Fail");
            LogUnpackerPath();
            ShowUnpackerError(result == kUnpackFailedWithText);
            break;
        default:
            LogLine("Finish unpack thread .. unknown result " + std::to_string(result));
            break;
    }
}

void CLogic::ShowUnpackerError(bool withFileText) {
    std::string text;
    std::string detail;
    uint32_t code = 0;
    if (parts_->unpacker) {
        plat::CriticalSectionLock hold(parts_->unpacker->Lock());
        text = parts_->unpacker->GetErrorText();
        detail = parts_->unpacker->GetErrorDetail();
        code = parts_->unpacker->GetErrorCode();
    }
    LogLine("Unpacker error: " + text + " (system error " + std::to_string(code) + ")");
    if (!detail.empty())
        LogLine("  .. " + detail);
    if (withFileText) {
        const FileErrorStrings strings{
            LanguageString(kStringUnableToUnpack), LanguageString(kStringCannotCreateFile),
            LanguageString(kStringSystemErrorCode), LanguageString(kStringSystemErrorDescription)};
        std::wstring shown = ComposeFileErrorText(strings, text, code,
                                                  plat::SystemErrorText(static_cast<int>(code)));
        // Which name stood in the way and what the player can do about it.
        if (!detail.empty())
            shown += L"\n" + plat::FromUtf8(detail);
        ShowMessageBoxText(shown);
        return;
    }
    // Without a window the reason goes to the one line a script shows.
    if (headless_ && !detail.empty()) {
        ShowMessageBoxText(LanguageString(19) + L": " + plat::FromUtf8(detail));
        return;
    }
    ShowMessageBox(19);
}

std::wstring CLogic::NewLauncherNeededText() const {
    std::string version;
    if (parts_->checker && parts_->checker->NewLauncherInfo())
        version = parts_->checker->NewLauncherInfo()->version;
    return L"The game's servers require a newer launcher" +
           (version.empty() ? std::wstring() : L" (version " + plat::FromUtf8(version) + L")") +
           L", which this launcher cannot install by itself. Get the new launcher from the game's "
           L"distributor and run it.";
}

void CLogic::OnCheckResult(uintptr_t document, intptr_t result) {
    switch (result) {
        case kCheckDone:
            LogLine("Finish check thread .. OK");
            parts_->checkResult = document;
            OnCheckDone();
            break;
        case kCheckOnlyLauncher:
            LogLine("Finish check thread .. OK, only launcher update");
            // Nothing else is installed before the new launcher, which goes on after it.
            ReadLauncherUpdateFromChecker();
            parts_->checkResult = document;
            OnCheckDone();
            break;
        case kCheckServerInfoReady:
            LogLine("Server info ready");
            OnServerInfoReady();
            break;
        case kCheckFailed:
            LogLine("Finish check thread .. Fail");
            ShowMessageBox(21);
            break;
        default:
            LogLine("Finish check thread .. unknown result " + std::to_string(result));
            break;
    }
}

void CLogic::OnCheckDone() {
    if (!parts_->checkResult) {
        ShowMessageBox(21);
        return;
    }
    // An update whose applications differ from the installed list brings their links up to date
    // (a new installation makes its links itself).
    if (runMode_ == rmUpdate && ApplicationsChanged())
        extraShortcutsToUpdate_ = true;
    if (extraShortcutsToUpdate_) {
        if (!guest_) {
            // processStartDownload follows the assistant's answer.
            StartAssistant(eLauncherCmd_IconUpdate);
            return;
        }
        UpdateDesktopShortcut();
    }
    ProcessStartDownload();
}

void CLogic::OnDownloadDone(NetEx::CRequestHttx* request) {
    if (parts_->downloader) {
        // Null means a transport error record waits; the downloader tells.
        parts_->downloader->HandleRequestComplete(request);
        return;
    }
    // Only the downloader posts finished requests: without one, this pointer is not a request of
    // ours and is left alone.
    if (request)
        LogLine("Request finished without a downloader: ignored");
}
