#pragma once
// The numbers both programs speak over the assistant's pipe: the command codes, the result codes
// of a command's final answer, and the window messages the assistant answers with.
#include <cstdint>

enum AssistantResult : int32_t {
    kResultOk = 0,
    kResultCntCreateDir = 1,
    kResultShortInstallationPath = 2,
    kResultEmptyFullNameEx = 3,
    kResultCntSetRights = 4,
    kResultCntCreateUninstallRegPath = 5,
    kResultTooManyInstallations = 6,
    kResultCntPutInstDirToReg = 7,
    kResultCntDelInstDirFromReg = 8,
    kResultCntFoundDir = 9,
    kResultCntMakeSD = 10,
    kResultCntOpenPipe = 11,
    kResultCntReadPipe = 12,
    kResultUnknownPipeCmd = 13,
    kResultCntKillProcess = 14,
};

enum AssistantCommand : uint32_t {
    // Never sent: names the start of a run (the connection) in the launcher's log.
    kCommandInit = 0,
    kCommandInstall = 1,
    kCommandInstallRuntime = 2,
    kCommandUninstall = 3,
    kCommandGetRights = 4,
    kCommandIconUpdate = 5,
    // Never a command: tags the assistant's progress reports (lParam is the percentage).
    kCommandProgress = 6,
    kCommandKillProcess = 7,
    kCommandSetLongName = 8,
    kCommandCancel = 9,
};

constexpr uint32_t kMessageInitResult = 0x0914;
constexpr uint32_t kMessageWorkResult = 0x0915;
constexpr uint32_t kMessageNotAdmin = 0x0916;
