#pragma once
// Names in the machine registry that the assistant acts on and the launcher shows: the uninstall
// entry of an installation, and the group installations are given to.
#include <cstdint>
#include <optional>
#include <string>

// The string value under the configured registry path naming the group that owns installations;
// missing or empty: kDefaultInstallGroup.
inline constexpr const wchar_t* kInstallGroupValue = L"InstallGroup";
inline constexpr const char* kDefaultInstallGroup = "users";

// The id of the group standard installations under the registry path are given; empty when the
// named group does not exist.
std::optional<uint32_t> InstallGroupId(const std::wstring& regPath);

extern const wchar_t* const kUninstallKeyRoot;

// "<full name> <slot>"
std::wstring UninstallKeyName(const std::wstring& fullName, int slot);
// The key below HKEY_LOCAL_MACHINE.
std::wstring UninstallKeyPath(const std::wstring& fullName, int slot);
