#pragma once
// Entry names from archives as paths that stay inside the target folder (the writing itself, never
// through a link and never half-written, is plat::ReplaceFileBelow).
#include <filesystem>
#include <string>

// Turns an archive entry name ("\\" or "/" separators) into a path relative to the target
// folder. False with `error` set for absolute names, drive letters, "..", empty names.
bool SafeRelativePath(const std::string& entryName, std::filesystem::path& relative,
                      std::string& error);
