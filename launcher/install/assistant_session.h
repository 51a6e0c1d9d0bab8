#pragma once
// The launcher's side of one assistant run: the extracted program (kept for the whole launcher
// run), the pipe it is served on, the started process and its one-time secret.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/assistant_record.h"

#include "launcher/install/assistant_file.h"
#include "platform/ipc/message_pipe.h"
#include "platform/process/process.h"

struct AssistantSession {
    ExtractedAssistant file;
    std::unique_ptr<plat::PipeServer> server;
    std::unique_ptr<plat::MessagePipe> pipe;
    std::optional<plat::ProcessHandle> process;
    std::string secret;
    bool elevated = false;
    // The process answered its start and the pipe was accepted.
    bool connected = false;
    // The icon entries of the last command sent: the desktop links follow them once it succeeds.
    std::vector<AssistantIconEntry> sentIcons;
    // The slot of the installation an uninstall removes, read before the registration goes: the
    // user's desktop links are named after it.
    int uninstallSlot = 0;
};
