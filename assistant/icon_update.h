#pragma once
// The icon-update command: the links for all users of a listed installation.
#include "assistant/assistant_context.h"

// True without doing anything when the folder is not a listed installation.
bool UpdateShortcuts(AssistantContext& context);
