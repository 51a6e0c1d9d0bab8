#pragma once
// The permission bits an installed file takes from its archive entry. Archives written on Unix
// carry the file's mode (ZIP: in the high half of the external attributes when the "made by" host
// is Unix; RAR: in the attributes when the host is Unix); others carry DOS attributes, which say
// nothing about who may run a file.
#include <cstdint>

namespace entrymode {

inline constexpr uint32_t kDefaultFileMode = 0644;
// Never set-user/group-id, sticky, or writable by group or others; the owner may always read, so
// that the next check can read the file back.
inline constexpr uint32_t kAllowedBits = 0755;
inline constexpr uint32_t kOwnerRead = 0400;
inline constexpr uint32_t kTypeMask = 0170000;
inline constexpr uint32_t kTypeRegular = 0100000;
inline constexpr uint32_t kTypeFolder = 0040000;
inline constexpr uint32_t kTypeLink = 0120000;

// ZIP's "version made by" high byte for Unix (RAR's host code is rarfmt::kHostUnix).
inline constexpr uint8_t kZipHostUnix = 3;

// The mode for a file from a Unix mode word: the allowed permission bits, or the default when the
// word names another kind of file or no permission at all.
uint32_t FromUnixMode(uint32_t unixMode);
// For a ZIP entry with the central directory's "version made by" and external attributes.
uint32_t FromZip(uint16_t versionMadeBy, uint32_t externalAttributes);
// For a RAR entry with the file header's host OS and attributes.
uint32_t FromRar(uint8_t hostOs, uint32_t attributes);

// Whether an entry records a symbolic link. Its data is the link's target, and installing that
// as a file (or as a link that may point anywhere) is never what a package means.
bool IsZipLink(uint16_t versionMadeBy, uint32_t externalAttributes);
bool IsRarLink(uint8_t hostOs, uint32_t attributes);

}  // namespace entrymode
