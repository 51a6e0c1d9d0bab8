#pragma once
// The install command: makes the record's folder an installation known to the machine (folder,
// rights, a slot in the install-folder list, the uninstall entry, the links for all users).
#include "assistant/assistant_context.h"

// index -1 installs (with progress); 0 or more re-registers an already listed folder.
bool InstallClient(AssistantContext& context, int index);
