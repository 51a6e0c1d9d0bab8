#pragma once
// The checksum mode: writes the launcher checksum into "crc.txt".
#include <filesystem>

#include "launcher/config/launcher_checksum.h"

// The text written for a checksum result: "%u", or "error %d" when the executable was unreadable.
std::string CrcFileText(const LauncherChecksumResult& result);

// Writes "crc.txt" in `folder` (replaced as a whole, no line end). When it cannot be written, a
// leftover file is deleted and nothing is written. true when written.
bool WriteCrcFileIn(const std::filesystem::path& folder, const LauncherChecksumResult& result);

// WriteCrcFile(): the running launcher's checksum into "crc.txt" in the current folder.
bool WriteCrcFile();
