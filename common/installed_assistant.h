#pragma once
// The assistant root keeps for itself once a standard installation exists: a copy in a folder only
// root may change, named after a digest of its bytes. Later elevations run that copy, so no
// process of the user can swap the program while the administrator is being asked.
#include <cstdint>
#include <span>
#include <string>

// "Corvane-" and the first 16 hex digits of the SHA-256 of the program's bytes; empty when the
// digest cannot be made.
std::string InstalledAssistantName(std::span<const uint8_t> program);
// The folder root keeps its copies in (below the system's program folder).
std::string InstalledAssistantFolder();
// The path of root's copy of exactly these bytes, when it is there and nobody but root can change
// it or its folders; empty otherwise.
std::string TrustedInstalledAssistant(std::span<const uint8_t> program);
