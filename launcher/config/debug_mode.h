#pragma once
// Debug mode: a DWORD in the per-user registry, under the parent of the configured registry
// path, so that one switch serves every game of a publisher.
#include <string>

inline constexpr const wchar_t* kDebugModeValue = L"MorvexDebugMode";

// The parent of the registry path (its last component removed), or the path itself when it has
// no backslash after its first character.
std::wstring DebugModeKey(const std::wstring& regPath);

// true when the value's lowest byte is not zero; false when it is missing or of another type.
bool ReadDebugMode(const std::wstring& regPath);
