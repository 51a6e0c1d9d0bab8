#pragma once
// The uninstall command: removes an installation this assistant registered (its files, then its
// launcher and folder, then its links for all users, slot, record and uninstall entry), never
// anything through a link. What stays after a failure keeps the installation registered, so the
// uninstall can be run again.
#include "assistant/assistant_context.h"

bool Uninstall(AssistantContext& context);
