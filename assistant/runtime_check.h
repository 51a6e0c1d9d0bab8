#pragma once
// The command that once installed an operating-system update. This system has no such package:
// the program's runtime is checked where the launcher starts, so the command only confirms.
#include "assistant/assistant_context.h"

bool InstallRuntimeUpdate(AssistantContext& context);
