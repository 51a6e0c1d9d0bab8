#pragma once
// Carries out the received command and tells whether its result is reported.
#include "assistant/assistant_context.h"

// False for the codes that are read but never carried out (progress tag, cancel): no report.
bool DispatchCommand(AssistantContext& context);
