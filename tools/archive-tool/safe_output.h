#pragma once
// Writing files whose names come from archives: never outside the target folder, never through a
// symlink, never a half-written file under the final name.
#include <cstdint>
#include <filesystem>
#include <string>

// Turns an archive entry name ("\\" or "/" separators) into a path relative to the target
// folder. False with `error` set for absolute names, drive letters, "..", empty names.
bool SafeRelativePath(const std::string& entryName, std::filesystem::path& relative,
                      std::string& error);

// Creates `relative` below `root` as folders; refuses a component that exists as anything but a
// real folder (a symlink in particular).
bool MakeFolderBelow(const std::filesystem::path& root, const std::filesystem::path& relative,
                     std::string& error);

// Writes the bytes to a fresh temporary file in the destination's folder and renames it into
// place; the destination's parent folders are created with MakeFolderBelow.
bool WriteFileBelow(const std::filesystem::path& root, const std::filesystem::path& relative,
                    const uint8_t* data, size_t size, std::string& error);

// Same for a path the user named (the output archive of create-rar).
bool WriteFileAtomically(const std::filesystem::path& path, const uint8_t* data, size_t size,
                         std::string& error);
