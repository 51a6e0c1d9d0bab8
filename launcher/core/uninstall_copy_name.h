#pragma once
// The names of the temporary launcher copies that run an uninstall ("UNS<random hex>.exe") and a
// rename ("RNM<random hex>.exe") in the temporary folder. The hex part comes from the system's
// random source, so another user of a shared temporary folder can neither guess the next name nor
// hold it in advance.
#include <filesystem>

// Claims a fresh name (created empty and exclusively, never through a link); empty when the
// random source failed or no name could be claimed.
std::filesystem::path ClaimUninstallCopyName(const std::filesystem::path& temp);

// Whether the running program is such a copy, so that it registers itself for deletion.
bool IsUninstallCopy(const std::filesystem::path& program, const std::filesystem::path& temp);

// The same for the copy that renames an installation.
std::filesystem::path ClaimRenamingCopyName(const std::filesystem::path& temp);
bool IsRenamingCopy(const std::filesystem::path& program, const std::filesystem::path& temp);

// Writes the running launcher over the claimed name, runnable by its owner only.
bool WriteOwnCopy(const std::filesystem::path& copy);
