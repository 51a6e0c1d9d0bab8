/*
 * Builds the names of an installation's uninstall entry below kUninstallKeyRoot from its full name
 * and slot, and finds the numeric id of the group installations are given to, read from a machine
 * registry string value.
 */
#include "common/machine_registry_names.h"

#include "platform/process/process_identity.h"
#include "platform/registry.h"
#include "platform/text/text.h"

const wchar_t* const kUninstallKeyRoot = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::wstring UninstallKeyName(const std::wstring& fullName, int slot) {
    // The slot is appended after one space, so "App" with slot 3 gives "App 3".
    return fullName + L" " + std::to_wstring(slot);
}

std::wstring UninstallKeyPath(const std::wstring& fullName, int slot) {
    return std::wstring(kUninstallKeyRoot) + L"\\" + UninstallKeyName(fullName, slot);
}

std::optional<uint32_t> InstallGroupId(const std::wstring& regPath) {
    std::string name = kDefaultInstallGroup;
    // A missing or empty value keeps kDefaultInstallGroup.
    if (auto configured =
            plat::RegGetString(plat::RegRoot::LocalMachine, regPath, kInstallGroupValue);
        configured && !configured->empty())
        name = plat::ToUtf8(*configured);
    // The optional result is empty when no group of that name exists.
    return plat::GroupIdByName(name);
}
