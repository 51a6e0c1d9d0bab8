#pragma once
// The install command: makes the record's folder an installation known to the machine (folder,
// rights, a slot in the install-folder list, the uninstall entry, the links for all users).
#include <string>

#include "assistant/assistant_context.h"

// index -1 installs (with progress); 0 or more re-registers an already listed folder.
bool InstallClient(AssistantContext& context, int index);

// What is left of a registration whose folder went away before its slot was freed (any folder but
// installFolder): its record and uninstall entry would otherwise keep the slot's names from ever
// being used again.
void ForgetStaleRegistration(const std::wstring& regPath, int slot,
                             const std::wstring& installFolder);
