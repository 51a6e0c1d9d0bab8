#pragma once
// The manifest as the server answers it: packed into an archive ("update.rxml") or plain XML.
#include <cstdint>
#include <span>
#include <string>

// The member of the archived form that holds the manifest (the name must match exactly).
inline constexpr const char* kManifestMember = "update.xml";

// Largest manifest read: a small archive that unpacks to gigabytes, or an endless answer, is
// refused before it is unpacked or parsed.
inline constexpr uint64_t kMaxManifestBytes = 64 * 1024 * 1024;

// With archived, an answer of more than 3 bytes that starts with "Rar!" is read as a RAR
// archive and any other as a ZIP archive, and xml receives the member "update.xml"; without, xml
// is the answer itself. False with the reason in why when the archive cannot be read or lacks the
// member, or when the manifest is larger than maxBytes.
bool ExtractManifestXml(std::span<const uint8_t> answer, bool archived, std::string& xml,
                        std::string& why, uint64_t maxBytes = kMaxManifestBytes);
