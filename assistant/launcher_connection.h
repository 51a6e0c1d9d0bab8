#pragma once
// The assistant's end of the launcher's pipe: its name (from the assistant's own file name), the
// connection (only to the process that started the assistant, running as the user it serves), the
// one-time secret and the command with its payload, each read with its exact size and a time
// limit.
#include <cstdint>
#include <memory>
#include <string>

#include "common/assistant_record.h"
#include "platform/ipc/message_pipe.h"

constexpr uint32_t kLauncherReadMs = 10000;
constexpr size_t kSecretLength = 64;

// "launcher_" + the file name of the executable path.
std::string LauncherPipeName(const std::string& executablePath);

// 64 lowercase hexadecimal characters.
bool IsWellFormedSecret(const std::string& secret);

struct LauncherConnection {
    std::unique_ptr<plat::MessagePipe> pipe;
    int systemError = 0;  // the reason when pipe is empty
    std::string failure;  // for the log
};

LauncherConnection ConnectToLauncher(const std::string& pipeName, uint32_t user, int parentPid);

// The first message must be the secret the launcher also gave on standard input (a line end after
// it is allowed). Compared in constant time.
bool ReadLauncherSecret(plat::MessagePipe& pipe, const std::string& secret);

// Reads the command code: kResultOk with the code set, kResultCntReadPipe or
// kResultUnknownPipeCmd.
int32_t ReadLauncherCommand(plat::MessagePipe& pipe, uint32_t& command);
// Reads the record and its icon entries into message (whose command is set); false when a frame is
// missing, of the wrong size, or does not decode (why says which).
bool ReadLauncherPayload(plat::MessagePipe& pipe, AssistantMessage& message, std::string& why);
