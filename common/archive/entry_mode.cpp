/*
 * Turns archive mode words into the permission bits an installed file gets, and tells which
 * entries record symbolic links. ZIP and RAR entries reach the Unix mode only when their host is
 * Unix; any other host gets the default mode.
 */
#include "common/archive/entry_mode.h"

#include "common/archive/rar_format.h"

namespace entrymode {

uint32_t FromUnixMode(uint32_t unixMode) {
    const uint32_t type = unixMode & kTypeMask;
    const uint32_t permissions = unixMode & 0777;
    // Some writers leave the type out; a link, folder or device mode says nothing of a file.
    if ((type != 0 && type != kTypeRegular) || permissions == 0)
        return kDefaultFileMode;
    // Group and other write bits are dropped and owner read is added. Example: 0100220 keeps only
    // 0200 and becomes 0600.
    return (permissions & kAllowedBits) | kOwnerRead;
}

uint32_t FromZip(uint16_t versionMadeBy, uint32_t externalAttributes) {
    if ((versionMadeBy >> 8) != kZipHostUnix)
        return kDefaultFileMode;
    return FromUnixMode(externalAttributes >> 16);
}

uint32_t FromRar(uint8_t hostOs, uint32_t attributes) {
    return hostOs == rarfmt::kHostUnix ? FromUnixMode(attributes) : kDefaultFileMode;
}

bool IsZipLink(uint16_t versionMadeBy, uint32_t externalAttributes) {
    return (versionMadeBy >> 8) == kZipHostUnix &&
           ((externalAttributes >> 16) & kTypeMask) == kTypeLink;
}

bool IsRarLink(uint8_t hostOs, uint32_t attributes) {
    return hostOs == rarfmt::kHostUnix && (attributes & kTypeMask) == kTypeLink;
}

}  // namespace entrymode
