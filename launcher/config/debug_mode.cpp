/*
 * Finds the debug switch: drops the last backslash component of the registry path, then tests the
 * lowest byte of that key's per-user DWORD.
 */
#include "launcher/config/debug_mode.h"

#include "platform/registry.h"

std::wstring DebugModeKey(const std::wstring& regPath) {
    size_t cut = regPath.rfind(L'\\');
    // Example: "Publisher\Game" gives "Publisher", while "\Game" (cut at 0) and "Game" stay whole.
    if (cut == std::wstring::npos || cut == 0)
        return regPath;
    return regPath.substr(0, cut);
}

bool ReadDebugMode(const std::wstring& regPath) {
    auto value =
        plat::RegGetDword(plat::RegRoot::CurrentUser, DebugModeKey(regPath), kDebugModeValue);
    return value && (*value & 0xFF) != 0;
}
