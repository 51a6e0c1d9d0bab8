/*
 * Shuts the launcher down in a fixed order. It saves the URL file, tells the client that a
 * download ended, stops the worker threads, shuts the network down, and then removes the fonts and
 * the files registered for deletion before dropping the language table. A thread that misses its
 * time limit is only logged and the shutdown goes on.
 */
#include <filesystem>

#include "common/log.h"
#include "common/registered_deletions.h"
#include "launcher/config/language_table.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/core/private_messages.h"
#include "skin/fonts.h"
#include "window_system/message.h"

namespace {

constexpr uint32_t kWorkerStopLimitMs = 5000;
constexpr uint32_t kUninstallerStopLimitMs = 1000;

}  // namespace

void CLogic::Uninit() {
    LogNewLine();
    LogLine("--- Start Uninit ---");
    LogNewLine();
    if (parts_->urls.IsInitialized())
        parts_->urls.SaveFile(true);

    // Only a run started for a download tells the client, with 2 as lParam.
    if (rc_ == rcDownload) {
        LogLine("Send finish to client");
        plat::PostMessage(clientWindow_, eClientMessage_DownloadFinished, 0, 2);
    }

    // A guest uninstaller run has only the uninstaller thread to stop. Every other run asks the
    // checker to stop its check before waiting up to 5000 ms for its thread.
    if (guest_ && runMode_ == rmUninstaller) {
        LogLine("Stop uninstaller thread");
        if (parts_->uninstaller && !parts_->uninstaller->Stop(kUninstallerStopLimitMs))
            LogLine("Uninstaller thread did not stop in time");
    } else {
        LogLine("Stop checker & unpaker threads");
        if (parts_->checker) {
            parts_->checker->StopCheck();
            if (!parts_->checker->Stop(kWorkerStopLimitMs))
                LogLine("Checker thread did not stop in time");
        }
        if (parts_->rangedFetch && !parts_->rangedFetch->RequestStop(kWorkerStopLimitMs))
            LogLine("Ranged fetch thread did not stop in time");
        // Keeps the part files with what they hold for the next start.
        if (parts_->unpacker)
            parts_->unpacker->AbortUnpack();
    }

    ShutdownNetwork();

    LogNewLine();
    UninitFonts(parts_->fonts);
    LogNewLine();
    DeleteFontsFolder(parts_->fonts);
    LogNewLine();
    DeleteRegisteredFiles();
    LogLine("--- Uninit finished ---");
    LogNewLine();

    DestroyLanguageTable();
}
