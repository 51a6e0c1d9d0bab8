#pragma once
// The names an installation is registered under: the uninstall entry's key and values, and the
// numbered link name of a slot.
#include <string>
#include <utility>
#include <vector>

#include "common/assistant_record.h"
#include "common/shortcuts.h"

extern const wchar_t* const kUninstallKeyRoot;

// "<full name> <slot>"
std::wstring UninstallKeyName(const std::wstring& fullName, int slot);
// The key below HKEY_LOCAL_MACHINE.
std::wstring UninstallKeyPath(const std::wstring& fullName, int slot);
// install folder + "/" + launcher name.
std::wstring LauncherPath(const AssistantRecord& record);
// The values of the uninstall entry, in the order they are written.
std::vector<std::pair<std::wstring, std::wstring>> UninstallEntryValues(
    const AssistantRecord& record, int slot);

// True when the uninstall entry under the key is this folder's (its InstallLocation names the
// folder byte for byte) or there is none: an entry of another installation with the same name is
// never replaced nor deleted.
bool UninstallEntryIsFreeFor(const std::wstring& key, const std::wstring& installFolder);
