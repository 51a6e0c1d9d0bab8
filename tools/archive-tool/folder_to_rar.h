#pragma once
// Collects a folder's contents as stored-RAR entries: names relative to the folder with "\\"
// separators, sorted so the same folder always gives the same archive.
#include <filesystem>
#include <string>
#include <vector>

#include "common/archive/rar_writer.h"

// False with `error` set for a missing folder, an unreadable file, a symlink or a special file
// (none of them may silently change or leak into the archive).
bool CollectFolderEntries(const std::filesystem::path& folder, std::vector<RarWriterEntry>& entries,
                          std::string& error);
