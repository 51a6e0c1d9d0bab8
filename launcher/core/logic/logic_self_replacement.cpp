// The launcher replaces itself: the announced launcher is downloaded with the distributor's
// values, checked, written as "Launcher.tmp.exe" and started; that copy writes itself over
// "Launcher.exe" and starts it; the new launcher removes the copy at its start.
#include <filesystem>
#include <iostream>
#include <vector>

#include "common/log.h"
#include "launcher/core/launcher_command_lines.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/core/self_replacement.h"
#include "platform/process/process.h"
#include "platform/text/system_error_text.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace {

constexpr int kStringChecksumFailed = 40;
constexpr int kStringProcessNotStarted = 94;
// The launcher is held in memory once downloaded: a size beyond any launcher is refused.
constexpr uint64_t kMaxNewLauncherBytes = 512u << 20;

}  // namespace

void CLogic::ReadLauncherUpdateFromChecker() {
    newLauncherNeeded_ = parts_->checker && parts_->checker->NewLauncher();
    if (const auto& info = parts_->checker ? parts_->checker->NewLauncherInfo() : std::nullopt)
        LogLine("New launcher: version " + info->version + ", " + std::to_string(info->size) +
                " bytes, from " + (info->url.empty() ? "the update path" : info->url));
}

bool CLogic::DownloadNewLauncher() {
    const std::optional<LauncherInfo> info =
        parts_->checker ? parts_->checker->NewLauncherInfo() : std::nullopt;
    if (rootUpdated_) {
        // Root's run has just written the new launcher over this one's file: only a new start
        // runs it.
        LogLine("The launcher was replaced by the administrator's update, exit");
        ShowMessageBoxText(
            L"The administrator's update has replaced the launcher: start the "
            L"launcher again to update the game.");
        return false;
    }
    if (runByClient_) {
        // The client waits for this hidden run; the player's next start replaces the launcher.
        LogLine("  .. runByClient - new launcher available, exit");
        Exit();
        return false;
    }
    std::string why;
    if (!elevatedUpdate_ && !LauncherReplaceableHere(plat::ToUtf8(installFolder_), why)) {
        // Another user's launcher (root's, in a standard installation) is never made writable for
        // this one: its owner's update replaces it.
        LogLine("New launcher: " + why);
        ShowMessageBoxText(NewLauncherNeededText() + L"\n" + plat::FromUtf8(why) +
                           L": the administrator's update replaces it.");
        return false;
    }
    if (justReplaced_) {
        // Replacing it again would only repeat itself at every start.
        LogLine("The launcher the server delivers is not the one it announces");
        ShowMessageBoxText(NewLauncherNeededText());
        return false;
    }
    if (!info || info->size == 0 || info->size > kMaxNewLauncherBytes) {
        LogLine("New launcher: no usable size announced");
        ShowMessageBoxText(NewLauncherNeededText());
        return false;
    }
    std::string path;
    if (!LauncherDownloadPath(info->url, parts_->values.updatePath, parts_->urls.GetSelectedURL(),
                              path, why)) {
        LogLine("New launcher: " + why);
        ShowMessageBoxText(NewLauncherNeededText());
        return false;
    }
    parts_->newLauncherPath = AddDistributorArguments(path, ReadDistributorValues());
    CDownloadItem item;
    item.name = kInstalledLauncherName;
    item.size = info->size;
    item.remaining = info->size;
    CheckerQueue& queue = *parts_->queue;
    plat::CriticalSectionLock hold(queue.lock);
    queue.items.clear();
    queue.items.push_back(item);
    queue.totalBytes = item.size;
    queue.unpackedBytes = 0;
    return true;
}

bool CLogic::IsNewLauncherItem(const CDownloadItem& item) const {
    return newLauncherNeeded_ && item.name == kInstalledLauncherName;
}

void CLogic::OnNewFileComplete(const std::string& partFile) {
    CUnpackerThread& unpacker = *parts_->unpacker;
    {
        plat::CriticalSectionLock hold(parts_->queue->lock);
        parts_->queue->items.clear();
    }
    std::vector<uint8_t> bytes;
    const bool read = unpacker.ReadFilePart(partFile, bytes);
    const std::optional<LauncherInfo> info =
        parts_->checker ? parts_->checker->NewLauncherInfo() : std::nullopt;
    // Nothing runs from a download the manifest does not vouch for.
    if (!read || !info || (info->crc && DownloadedLauncherChecksum(bytes) != *info->crc)) {
        LogLine(read ? "New launcher: checksum mismatch" : "New launcher: the part cannot be read");
        unpacker.ResetFilePart(partFile);
        ShowMessageBox(kStringChecksumFailed);
        return;
    }
    if (info->sha256 && DownloadedLauncherDigest(bytes) != *info->sha256) {
        // The right checksum but other bytes: made to pass it, never a damaged transfer.
        LogLine("New launcher refused: its SHA-256 is not the one the signed manifest gives");
        unpacker.ResetFilePart(partFile);
        ShowMessageBoxText(
            L"The new launcher the server delivers is refused: it is not the one "
            L"the game's publisher signed. The launcher stays as it is.");
        return;
    }
    if (FileHoldsBytes(env_.executablePath, bytes)) {
        // Only its announced version differs: replacing it would change nothing, and root's run
        // would do it again at every start.
        LogLine("The launcher the server delivers is this one, announced as another version");
        unpacker.ResetFilePart(partFile);
        ShowMessageBoxText(NewLauncherNeededText());
        return;
    }
    std::string error;
    if (!WriteLauncherFile(plat::ToUtf8(installFolder_), kLauncherTempFileName, bytes, error)) {
        LogLine("New launcher: " + error);
        ShowMessageBoxText(LanguageString(kStringProcessNotStarted) + L": " +
                           plat::FromUtf8(error));
        return;
    }
    unpacker.ResetFilePart(partFile);
    LogLine(std::string("New launcher written: ") + kLauncherTempFileName);
    newLauncherUnpacked_ = true;
    // The unpacker's result, with the new launcher ready, presses the launch button.
    unpacker.FinishTasks();
}

bool CLogic::RestartLauncher(const std::string& folder, const char* fileName,
                             const std::vector<std::wstring>& arguments) {
    std::vector<std::string> argv = {(fs::path(folder) / fileName).string()};
    // Before the switches whose parsing ends the command line.
    if (headless_)
        argv.push_back(plat::ToUtf8(launcher_switch::kHeadless));
    for (const std::wstring& argument : arguments)
        argv.push_back(plat::ToUtf8(argument));
    LogLine(std::string("Create process ") + fileName + " from " + env_.FileName());
    // The next launcher takes the folder's lock itself.
    parts_->folderLock.Release();
    int error = 0;
    if (!plat::SpawnProcess(argv, folder, &error)) {
        LogLine("  .. " + plat::SystemErrorText(error));
        ShowMessageBox(kStringProcessNotStarted);
        return false;
    }
    LogLine("Process started succesful");
    if (headless_)
        std::cout << "The launcher goes on as " << fileName << std::endl;
    Exit();
    return true;
}

bool CLogic::ReplaceLoader() {
    LogLine("replaceLoader()");
    LogLine("Install Folder  " + plat::ToUtf8(installFolder_));
    const fs::path folder = env_.Folder();
    if (!plat::EqualsNoCase(env_.FileName(), kLauncherTempFileName)) {
        bool same = false;
        // Only an installed launcher's folder holds copies of its own (an installer's holds the
        // player's downloads).
        if (plat::EqualsNoCase(env_.FileName(), kLauncherFileName) &&
            RemoveStaleCopy(folder, env_.executablePath, &same)) {
            LogLine(std::string("delete ") + kLauncherTempFileName);
            justReplaced_ = same;
        }
        return true;
    }
    LogLine("Runned temp copy of launcher");
    if (wizard_)
        wizard_->ShowFirstPage(1);
    LogLine(std::string("Copy ") + kLauncherTempFileName + " to " + kLauncherFileName);
    CopyRetryOptions options;
    options.log = [this](const std::string& line) { LogLine(line); };
    const bool copied = CopyWithRetries(
        [&](std::string& error) { return CopyLauncherOver(env_.executablePath, folder, error); },
        options);
    if (!copied) {
        LogLine("Copy failed, exit");
        ShowMessageBox(kStringProcessNotStarted);
        return false;
    }
    RestartLauncher(folder.string(), kLauncherFileName, ReplacedLauncherArguments(fast_));
    return false;
}

void CLogic::ReplaceLauncherAsRoot() {
    // Root may write into the standard installation, so its run puts the new launcher in place
    // at once; the user's launcher that asked for it says to start the launcher again.
    const fs::path folder = plat::ToUtf8(installFolder_);
    LogLine(std::string("Update by root: copy ") + kLauncherTempFileName + " to " +
            kLauncherFileName);
    CopyRetryOptions options;
    options.log = [this](const std::string& line) { LogLine(line); };
    const bool copied = CopyWithRetries(
        [&](std::string& error) {
            return CopyLauncherOver(folder / kLauncherTempFileName, folder, error);
        },
        options);
    RemoveStaleCopy(folder, {});
    if (!copied) {
        LogLine("Copy failed, exit");
        ShowMessageBox(kStringProcessNotStarted);
        return;
    }
    LogLine("Elevated update finished .. OK, the launcher was replaced");
    Exit();
}
