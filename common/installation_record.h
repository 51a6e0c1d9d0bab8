#pragma once
// What root itself wrote down when it registered an installation: the folder exactly as it was
// registered, the folder's identity on disk (device and inode), the launcher's file name, the
// names its uninstall entry and links were made under, and the user it serves. Every later
// command acts only on an installation found here, through the folder opened without links and
// checked against that identity; nothing in a command record, the user's environment or the
// user's files can name another folder, file or entry.
#include <cstdint>
#include <optional>
#include <string>

#include "common/assistant_record.h"
#include "platform/files/file.h"

struct InstallationRecord {
    int slot = -1;
    std::wstring folder;        // as registered, compared byte for byte
    std::wstring launcherName;  // a single file name inside the folder
    std::wstring fullName;      // the uninstall entry's key is made from it
    std::wstring iconName;      // the launcher's links are named from it
    uint32_t owner = 0;         // the user the installation is handed to
    uint64_t device = 0;
    uint64_t inode = 0;
};

// The key that holds the record of a slot: <registry path>\Install\Installation<slot>.
std::wstring InstallationRecordKey(const std::wstring& regPath, int slot);

bool WriteInstallationRecord(const std::wstring& regPath, const InstallationRecord& record);
// The record of a slot; nothing when it is missing or incomplete.
std::optional<InstallationRecord> ReadInstallationRecord(const std::wstring& regPath, int slot);
void DeleteInstallationRecord(const std::wstring& regPath, int slot);

// The record of the installation whose folder the request names, byte for byte, in the list of
// the request's registry path, when it serves the requesting user (root is served every
// installation); nothing otherwise.
std::optional<InstallationRecord> RecordedInstallationOf(const AssistantRecord& request,
                                                         uint32_t requester, std::string* why);

// An installation of the record's registry path found by its folder, held open.
struct OpenedInstallation {
    InstallationRecord record;
    plat::FolderHandle parent;  // the folder that holds it
    std::string name;           // its name in parent
    plat::FolderHandle folder;
};

// Finds the request's folder among the registered installations (byte for byte) and opens it
// from "/" without following a link anywhere on the way; the folder reached must be the very one
// recorded. Nothing, with the reason in *why, otherwise; *gone (when given) tells that the
// installation is registered and recorded but its folder no longer exists.
std::optional<OpenedInstallation> OpenRecordedInstallation(const AssistantRecord& request,
                                                           uint32_t requester, std::string* why,
                                                           bool* gone = nullptr);
