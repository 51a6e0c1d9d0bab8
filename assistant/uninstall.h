#pragma once
// The uninstall command: removes a registered installation that holds our launcher (its files, its
// slot, its uninstall entry and its links for all users), never anything through a link.
#include "assistant/assistant_context.h"

bool Uninstall(AssistantContext& context);
