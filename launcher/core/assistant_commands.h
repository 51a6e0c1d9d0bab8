#pragma once
// The commands the launcher gives the assistant and the results it answers with, as the
// launcher's log spells them.
#include <cstdint>
#include <string>

enum eLauncherCmd : uint32_t {
    eLauncherCmd_Init = 0,
    eLauncherCmd_Install = 1,
    eLauncherCmd_InstallKB = 2,
    eLauncherCmd_Uninstall = 3,
    eLauncherCmd_GetRights = 4,
    eLauncherCmd_IconUpdate = 5,
    // Never a command: tags the assistant's progress reports (lParam is the percentage).
    eLauncherCmd_Progress = 6,
    eLauncherCmd_KillProcess = 7,
    eLauncherCmd_SetLongName = 8,
};

// Assistant result codes the launcher reacts to.
constexpr uint32_t kAssistantResultOk = 0;
constexpr uint32_t kAssistantResultTooManyInstallations = 6;
constexpr uint32_t kAssistantResultCntOpenPipe = 11;
constexpr uint32_t kAssistantResultCntKillProcess = 14;
// Stands for an answer that named another command than the one given (never sent).
constexpr uint32_t kAssistantResultForOtherCommand = 0xFFFFFFFF;

// "::eLauncherCmd_Install" and so on; empty for a value that names no command.
std::string AssistantCommandLogName(uint32_t command);
// The text logged after the command's name: " .. OK", " .. error: CntCreateDir", ...; the
// pipe-opening failure carries the system error code.
std::string AssistantResultText(uint32_t result, uint32_t systemError);
