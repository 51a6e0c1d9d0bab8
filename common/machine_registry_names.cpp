#include "common/machine_registry_names.h"

const wchar_t* const kUninstallKeyRoot = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::wstring UninstallKeyName(const std::wstring& fullName, int slot) {
    return fullName + L" " + std::to_wstring(slot);
}

std::wstring UninstallKeyPath(const std::wstring& fullName, int slot) {
    return std::wstring(kUninstallKeyRoot) + L"\\" + UninstallKeyName(fullName, slot);
}
