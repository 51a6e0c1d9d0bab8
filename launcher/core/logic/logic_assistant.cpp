// The launcher's side of the assistant: extracting and starting it, the pipe, the data it gets
// with a command, watching it until it answers, the cancel request and the clean-up.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "common/log.h"
#include "launcher/config/launcher_config.h"
#include "launcher/core/assistant_commands.h"
#include "launcher/core/client/client_command.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/core/private_messages.h"
#include "launcher/install/assistant_data.h"
#include "launcher/install/assistant_start.h"
#include "launcher/update/installed_lists.h"
#include "platform/files/folders.h"
#include "platform/process/process.h"
#include "platform/resources.h"
#include "platform/text/system_error_text.h"
#include "platform/text/text.h"
#include "window_system/timer.h"

namespace {

constexpr int kStringInstallerError = 102;
constexpr int kStringCantStartAssistant = 106;
constexpr const char* kAssistantResourceType = "CORVANE";
constexpr uint32_t kAssistantResourceId = 132;
constexpr uint32_t kIconResourceId = 101;
// The assistant connects before it announces itself, so the connection already waits.
constexpr uint32_t kAcceptMs = 5000;
constexpr uint32_t kPipeWriteMs = 5000;
constexpr uint32_t kCancelWaitMs = 5000;
constexpr uint32_t kCancelRequest = 9;
constexpr uint32_t kAssistantWatchMs = 250;
// Looks taken after the process ended before it is given up: its last message may still be on
// its way through the window layer.
constexpr int kEndedLooksBeforeGivingUp = 4;

// The assistant writes the links for all users before the launcher's files are in place, so it
// carries the launcher's icon (the distributor's, when replaced) for them to show.
std::vector<uint8_t> AssistantWithIcon(const std::vector<uint8_t>& program) {
    const std::vector<uint8_t> icon = OwnIconImage();
    plat::ResourceDirectory directory;
    if (icon.empty() ||
        plat::ParseResourceTable(program, directory) != plat::ResourceTableStatus::Absent)
        return program;
    std::optional<std::vector<uint8_t>> built =
        plat::BuildResourceFile(program, {{"ICON", kIconResourceId, icon}});
    return built ? std::move(*built) : program;
}

std::vector<uint8_t> CodeBytes(uint32_t value) {
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

}  // namespace

// Nothing is redone once the session's file reports it is written. A copy kept by root is
// preferred; otherwise the program is written to the temp folder. False comes back only when
// neither works.
bool CLogic::ExtractAssistant() {
    AssistantSession& session = parts_->assistant;
    if (session.file.Written())
        return true;
    // A missing resource leaves assistant empty. That skips the installed copy, and the write step
    // then fails with the default reason set below.
    const std::vector<uint8_t>* program =
        plat::FindOwnResource(kAssistantResourceType, kAssistantResourceId);
    const std::vector<uint8_t> assistant =
        program ? AssistantWithIcon(*program) : std::vector<uint8_t>();
    // Once root keeps a copy of this very assistant, that copy runs: nobody but root can swap it
    // while the administrator is being asked.
    if (!assistant.empty() && session.file.UseInstalled(assistant)) {
        LogLine("Corvane installed: " + session.file.Path());
        return true;
    }
    LogLine("Unpacking Corvane to temp .. ", false);
    // Write gets why to report its own failure. When the resource was missing, this default text
    // is what gets logged.
    std::string why = "the launcher carries no assistant";
    const std::string temp = plat::GetSpecialFolder(plat::SpecialFolder::Temp).string();
    if (assistant.empty() || !session.file.Write(temp, assistant, why)) {
        LogLine("Fail");
        LogLine("  .. " + why);
        return false;
    }
    LogLine("OK");
    return true;
}

// The command is recorded before the launch, so later answers and ForgetAssistant still refer to
// it if the launch fails. On failure an elevated session may turn to the portable-install offer;
// otherwise a retry/cancel box is shown.
void CLogic::StartAssistant(uint32_t command) {
    pendingAssistantCommand_ = command;
    if (!LaunchAssistant(command) && !(parts_->assistant.elevated && OfferPortableInstall()))
        ShowBox(LanguageString(kStringCantStartAssistant), wiz::kPurposeAssistant,
                wiz::kBoxTypeRetryCancel);
}

// The steps run in order: drop the previous session, extract, create the pipe server, make a fresh
// secret, decide on elevation, spawn with the secret on standard input, then start the watch
// timer. Any failure returns false before the timer is set.
bool CLogic::LaunchAssistant(uint32_t command) {
    AssistantSession& session = parts_->assistant;
    // Every command gets a new process and a new pipe.
    ForgetAssistant();
    if (!ExtractAssistant())
        return false;
    const std::string pipeName = AssistantPipeName(session.file.Path());
    LogLine("Pipe name: " + pipeName);
    plat::PipeStatus status = plat::PipeStatus::Failed;
    session.server = plat::PipeServer::Create(pipeName, &status);
    if (!session.server) {
        LogLine(" create .. Fail (" + std::string(plat::PipeStatusText(status)) + ")");
        return false;
    }
    LogLine(" create .. OK");
    // The secret travels twice. It goes here as a line on standard input, and again over the pipe
    // in OpenAssistantProcess once the connection is accepted. An empty secret stops the launch.
    session.secret = NewAssistantSecret();
    if (session.secret.empty()) {
        LogLine("Run Corvane .. Fail (no random numbers for its secret)");
        return false;
    }
    // This result also selects the argument list, the peer that Accept will take, and the
    // portable-install fallback.
    session.elevated =
        AssistantNeedsElevation(plat::OwnUserId(), std::getenv(kAssistantDirectStartSetting));
    LogLine("Run Corvane .. ", false);
    const std::string input = session.secret + "\n";
    int error = 0;
    std::optional<plat::ProcessHandle> process = plat::SpawnProcessWithInput(
        AssistantArguments(session.file.Path(), dialog_, session.elevated), session.file.Folder(),
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.data()), input.size()),
        &error,
        // Its answers are taken from this process from the start: it may answer as soon as it
        // has read its secret.
        [this, command](int pid) { SetAssistantProcess(static_cast<uint32_t>(pid), command); });
    // error holds the system code of the failed spawn. The log names the elevation program when
    // that was the one being started.
    if (!process) {
        LogLine("Fail");
        LogLine("  .. " + std::string(session.elevated ? kElevationProgram : "Corvane") +
                " could not start: " + plat::SystemErrorText(error));
        LogNewLine();
        return false;
    }
    LogLine("OK");
    LogNewLine();
    session.process = std::move(*process);
    // The ended-look counter is cleared for the new process, which is then polled every 250 ms
    // through WatchAssistant.
    assistantEndedLooks_ = 0;
    plat::SetTimer(dialog_, kTimerWatchAssistant, kAssistantWatchMs);
    return true;
}

// The start answer must name the process this launcher spawned, and a pipe server must still be
// waiting; otherwise nothing is accepted.
bool CLogic::OpenAssistantProcess(uint32_t processId) {
    AssistantSession& session = parts_->assistant;
    if (!session.process || !session.server ||
        processId != static_cast<uint32_t>(session.process->Pid())) {
        LogLine("Corvane answered for a process the launcher did not start");
        return false;
    }
    plat::PipeStatus status = plat::PipeStatus::Failed;
    // Only a peer matching AssistantPeer (elevation, own user, that process id) is accepted, and
    // only within kAcceptMs.
    session.pipe = session.server->Accept(
        AssistantPeer(session.elevated, plat::OwnUserId(), processId), kAcceptMs, &status);
    if (!session.pipe) {
        LogLine("Corvane pipe: " + std::string(plat::PipeStatusText(status)));
        return false;
    }
    // The pipe is open now: nobody else may connect to it.
    session.server.reset();
    // The secret goes over the pipe without the newline that ended it on standard input.
    const std::span<const uint8_t> secret(reinterpret_cast<const uint8_t*>(session.secret.data()),
                                          session.secret.size());
    status = session.pipe->Write(secret, kPipeWriteMs);
    if (status != plat::PipeStatus::Ok) {
        LogLine("Corvane pipe: " + std::string(plat::PipeStatusText(status)));
        // After a failed secret write, connected stays false. A later end of the process is then
        // treated as a start failure, not an installer error.
        session.pipe.reset();
        return false;
    }
    session.connected = true;
    return true;
}

void CLogic::CloseAssistantPipe() {
    // Its answer came (or it is being let go): its end is no longer a failure.
    StopWatchingAssistant();
    // Both the connected pipe and any server still waiting are released. This is also the first
    // step of ForgetAssistant.
    parts_->assistant.pipe.reset();
    parts_->assistant.server.reset();
}

bool CLogic::WriteToAssistant(std::span<const uint8_t> frame) {
    AssistantSession& session = parts_->assistant;
    // A missing pipe counts as Closed. Either that or a write not finishing Ok within kPipeWriteMs
    // is logged and returns false, and callers decide whether to stop.
    const plat::PipeStatus status =
        session.pipe ? session.pipe->Write(frame, kPipeWriteMs) : plat::PipeStatus::Closed;
    if (status != plat::PipeStatus::Ok) {
        LogLine("  .. write to Corvane failed: " + std::string(plat::PipeStatusText(status)));
        return false;
    }
    return true;
}

// Every value the assistant needs for one command is gathered here, and FillAssistantMessage
// builds and checks the message. nullopt comes back, with the reason logged, when the user name is
// empty or that check fails.
std::optional<AssistantMessage> CLogic::FillDataForAssistant(uint32_t command) {
    AssistantDataInputs in;
    in.command = command;
    in.installFolder = plat::ToUtf8(installFolder_);
    in.userName = plat::OwnUserName();
    if (in.userName.empty()) {
        LogLine(" - can't get user name");
        return std::nullopt;
    }
    const LauncherConfig& values = parts_->values;
    in.shortName = values.shortName;
    in.fullName = values.fullName;
    in.iconName = values.iconName;
    in.regPath = parts_->config.regPath;
    in.serverUrl = parts_->urls.GetSelectedURL();
    const UninstallLinks links = ReadUninstallLinks(parts_->config.LauncherRoot());
    in.helpLink = links.helpLink;
    in.urlInfoAbout = links.urlInfoAbout;
    in.urlUpdateInfo = links.urlUpdateInfo;
    in.desktopFolder = plat::GetSpecialFolder(plat::SpecialFolder::Desktop).string();
    in.processName = values.processName;
    in.longNameRequest = longNameRequest_;
    in.iconPrograms = values.iconCreatePrograms;
    in.iconProgramsFolder = values.iconCreateProgramsFolder;
    in.iconStartMenu = values.iconCreateStartMenu;
    // A long-name change counts as installing, just as a plain install does.
    in.installing = runMode_ == rmInstall || runMode_ == rmSetLongName;
    in.applicationIcons = ApplicationIconEntries();
    // An uninstall removes the links of every application the installation holds.
    if (command == eLauncherCmd_Uninstall)
        for (const AppListRecord& app : LoadAppList(plat::ToUtf8(installFolder_)))
            in.applicationIcons.push_back({app.name, app.path, false});
    // A rename moves them: the list is in the old folder, or in the new one once root moved it.
    if (command == eLauncherCmd_SetLongName && renameRequest_) {
        std::error_code ec;
        const std::wstring& oldFolder = renameRequest_->oldFolder;
        // Only a missing old folder counts as moved. symlink_status does not follow links, so a
        // link left at the old path counts as still there.
        const bool moved = std::filesystem::symlink_status(plat::ToUtf8(oldFolder), ec).type() ==
                           std::filesystem::file_type::not_found;
        // For a rename, this list replaces the one from ApplicationIconEntries instead of
        // extending it.
        in.applicationIcons =
            RenamedApplicationIcons(plat::ToUtf8(moved ? renameRequest_->newFolder : oldFolder));
    }
    for (const AppListRecord& old : parts_->oldAppList)
        in.oldApplications.push_back({old.name, old.path, false});
    std::string why;
    std::optional<AssistantMessage> message = FillAssistantMessage(in, why);
    if (!message)
        LogLine(" - " + why);
    return message;
}

// False comes back only when the data could not be assembled. A failed pipe write inside
// SendDataToAssistant is only logged, so the caller still gets true.
bool CLogic::SendAssistantRecord(uint32_t command) {
    std::optional<AssistantMessage> message = FillDataForAssistant(command);
    if (!message)
        return false;
    SendDataToAssistant(*message);
    return true;
}

// Frames go out in this order: the 4-byte command code, the encoded record (which carries the icon
// count), then one entry per icon. sentIcons takes the full list even if a write failed.
void CLogic::SendDataToAssistant(const AssistantMessage& message) {
    for (const std::string& line : AssistantRecordLogLines(message.record))
        LogLine(line);
    std::vector<uint8_t> record;
    // Filled and checked by FillAssistantMessage: the encoding cannot fail here.
    if (!EncodeAssistantRecord(message.record, int32_t(message.icons.size()), record).Ok())
        return;
    // Once any write fails, written stays false and no more entries are written, but every icon is
    // still logged.
    bool written = WriteToAssistant(CodeBytes(message.command)) && WriteToAssistant(record);
    for (const AssistantIconEntry& icon : message.icons) {
        std::vector<uint8_t> entry;
        if (written && EncodeAssistantIconEntry(icon, entry).Ok())
            written = WriteToAssistant(entry);
        for (const std::string& line : AssistantIconLogLines(icon))
            LogLine(line);
    }
    for (const std::string& line : AssistantDataLogEnd())
        LogLine(line);
    parts_->assistant.sentIcons = message.icons;
}

void CLogic::SendAssistantCommandCode(uint32_t command) {
    // The command goes as its code alone, with no record; a write failure is only logged.
    WriteToAssistant(CodeBytes(command));
}

void CLogic::WatchAssistant() {
    AssistantSession& session = parts_->assistant;
    // A running process, or none at all, resets the count. The launcher gives up only after four
    // looks in a row find it ended. For example, looks that find it ended count 1, 2, 3, and the
    // fourth gives up, about 750 ms after the first.
    if (!session.process || plat::IsProcessRunning(session.process->Pid())) {
        assistantEndedLooks_ = 0;
        return;
    }
    if (++assistantEndedLooks_ < kEndedLooksBeforeGivingUp)
        return;
    plat::KillTimer(dialog_, kTimerWatchAssistant);
    // Wait(0) collects the process without waiting so ExitCode can be read; -1 is logged when no
    // code is available.
    session.process->Wait(0);
    const int code = session.process->ExitCode().value_or(-1);
    LogLine("Corvane ended without an answer, exit code " + std::to_string(code));
    // connected is read before ForgetAssistant clears it.
    const bool connected = session.connected;
    ForgetAssistant();
    // Before its start answer the likely cause is the elevation: refused, or nobody to ask.
    if (!connected || code == kElevationDismissed || code == kElevationNotAuthorized) {
        // elevated survives ForgetAssistant, so it still reflects the launch that just ended.
        if (!(parts_->assistant.elevated && OfferPortableInstall()))
            ShowBox(LanguageString(kStringCantStartAssistant), wiz::kPurposeAssistant,
                    wiz::kBoxTypeRetryCancel);
    } else {
        ShowMessageBox(kStringInstallerError);
    }
}

void CLogic::StopWatchingAssistant() {
    plat::KillTimer(dialog_, kTimerWatchAssistant);
}

// The session is reset to having no process: the timer is stopped, the pipe and server are closed,
// and the process handle, connected flag and secret are dropped. elevated and the extracted file
// are kept. The process is reported as id 0 with the pending command.
void CLogic::ForgetAssistant() {
    AssistantSession& session = parts_->assistant;
    CloseAssistantPipe();
    session.process.reset();
    session.connected = false;
    session.secret.clear();
    SetAssistantProcess(0, pendingAssistantCommand_);
}

bool CLogic::CancelAssistant() {
    AssistantSession& session = parts_->assistant;
    // With nothing connected there is nothing to cancel, so the session is dropped and true comes
    // back at once.
    if (!session.process || !session.connected) {
        ForgetAssistant();
        return true;
    }
    LogLine("Sending cancel to corvane");
    if (session.pipe)
        WriteToAssistant(CodeBytes(kCancelRequest));
    // The result is whether the process ended within kCancelWaitMs. Either way the session is
    // forgotten, so a process that is still running is no longer watched.
    const bool ended = session.process->Wait(kCancelWaitMs);
    ForgetAssistant();
    return ended;
}

void CLogic::RemoveExtractedAssistant() {
    AssistantSession& session = parts_->assistant;
    // Nothing is removed unless the session's file reports it was written.
    if (!session.file.Written())
        return;
    LogLine("Deleting corvane from temp");
    session.file.Remove();
}
