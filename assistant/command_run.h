#pragma once
// One run of the assistant after its rights were confirmed: log, connection, secret, command,
// checks of everything the record names, the command itself, the answers and the orderly end.
#include <string>

#include "assistant/assistant_context.h"

struct CommandRunSetup {
    std::string executablePath;
    std::string secret;  // from standard input; empty when none arrived
};

void RunAssistantCommand(AssistantContext& context, const CommandRunSetup& setup);

// The code a command reports when its record names something it must not touch.
int32_t RefusedRecordResult(uint32_t command);
