/*
 * Tears the launcher down at exit. It saves the URL list when it was loaded and tells the client
 * window that a download finished when the launcher was downloading for it. It then shuts the
 * network down and releases the fonts before deleting their folder. The language table goes last.
 */
#include <filesystem>

#include "common/log.h"
#include "launcher/config/language_table.h"
#include "launcher/core/logic.h"
#include "launcher/core/logic_parts.h"
#include "launcher/core/private_messages.h"
#include "platform/message.h"
#include "skin/fonts.h"

void CLogic::Uninit() {
    LogNewLine();
    LogLine("--- Start Uninit ---");
    LogNewLine();
    if (parts_->urls.IsInitialized())
        parts_->urls.SaveFile(true);

    if (rc_ == rcDownload) {
        LogLine("Send finish to client");
        plat::PostMessage(clientWindow_, eClientMessage_DownloadFinished, 0, 2);
    }

    // The worker threads are built with the update pipeline; nothing of them runs yet.
    if (guest_ && runMode_ == rmUninstaller) {
        LogLine("Stop uninstaller thread");
    } else {
        LogLine("Stop checker & unpaker threads");
    }

    ShutdownNetwork();

    LogNewLine();
    UninitFonts(parts_->fonts);
    LogNewLine();
    DeleteFontsFolder(parts_->fonts);
    LogNewLine();
    LogLine("--- Uninit finished ---");
    LogNewLine();

    DestroyLanguageTable();
}
