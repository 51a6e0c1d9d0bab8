#pragma once
// The names an installation is registered under: the uninstall entry's key and values, and the
// numbered link name of a slot.
#include <string>
#include <utility>
#include <vector>

#include "common/assistant_record.h"
#include "common/machine_registry_names.h"
#include "common/shortcuts.h"

// install folder + "/" + launcher name.
std::wstring LauncherPath(const AssistantRecord& record);
// The arguments the launcher is uninstalled with, after its path: "/uninstall" and the user's
// desktop link of the slot (left out when it holds a double quote or a control character). The
// programs list's command line and the menu entry's "Uninstall" action are both made from them.
std::vector<std::wstring> UninstallArguments(const AssistantRecord& record, int slot);
// The values of the uninstall entry, in the order they are written.
std::vector<std::pair<std::wstring, std::wstring>> UninstallEntryValues(
    const AssistantRecord& record, int slot);

// True when the uninstall entry under the key is this folder's (its InstallLocation names the
// folder byte for byte) or there is none: an entry of another installation with the same name is
// never replaced nor deleted.
bool UninstallEntryIsFreeFor(const std::wstring& key, const std::wstring& installFolder);
