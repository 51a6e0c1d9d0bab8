// The rename of an installation, carried out by root for the user the installation serves.
//
// What root may touch: only an installation it registered itself (list slot and record, byte for
// byte, served to the asking user), reached from "/" without links and checked against the
// recorded device and inode. The new folder must be a single name beside the old one in the same
// parent: a rename, never a move to a place the user names, and never onto anything that already
// exists there (the rename refuses to replace). The old names whose entries and links go are the
// ones root recorded, not the ones in the request.
//
// Every step can be interrupted and the same command run again finishes the rename. The folder
// move is the step that commits; before it nothing is changed (but, for a new registry path, the
// new list slot and record naming the new folder with the installation's identity, which a failed
// move gives back). On a later run the installation is found through whichever registration still
// names the old or the new folder, and its folder at whichever of the two names holds the
// recorded identity; each step then does only what is not done yet:
//   same registry path: move; while the record still names the old folder, its links, its update
//   action and its uninstall entry go; the slot then names the new folder, then the record does;
//   the registration is written again under the new names.
//   new registry path: slot and record under the new path (before the move); move; the old links
//   and update action go; the registration under the new names is written; only then do the old
//   uninstall entry, slot and record go, so that the installation is always registered somewhere.
// An installation already at its new name and registered there is a rename that finished, and
// running it again only writes the same registration again.
#include "assistant/set_long_name.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "assistant/elevated_update_setup.h"
#include "assistant/install_client.h"
#include "assistant/uninstall.h"
#include "assistant/uninstall_entry.h"
#include "common/assistant_codes.h"
#include "common/install_dir_list.h"
#include "common/install_folder_check.h"
#include "common/installation_record.h"
#include "common/log.h"
#include "common/parent_folder.h"
#include "common/path_name_checks.h"
#include "platform/files/file.h"
#include "platform/process/process_identity.h"
#include "platform/registry.h"
#include "platform/text/text.h"

namespace {

using plat::RegRoot;

constexpr int kFieldCount = 5;
constexpr size_t kMaxFolderBytes = 4095;
constexpr size_t kMaxNameBytes = 255;
// The record's name and registry path fields hold 260 units.
constexpr size_t kMaxRecordTextUnits = 260;
constexpr size_t kMaxNumberDigits = 10;
constexpr int kMoveAttempts = 10;
constexpr auto kMoveRetryWait = std::chrono::milliseconds(250);
const char* const kGuestMarker = "guest.dat";

bool HoldsControlCharacter(const std::wstring& text) {
    for (const wchar_t c : text) {
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029)
            return true;
    }
    return false;
}

std::string Shown(const std::wstring& text) {
    return plat::ToUtf8(ShowControlCharacters(text));
}

bool Refuse(AssistantContext& context, const std::string& why,
            int32_t result = kResultCntCreateDir) {
    AssistantLog("SetLongName: " + why);
    context.SetLastError(result);
    AssistantLog("SetLongName - end");
    return true;
}

// A registration of the installation under one registry path: the slot whose text is one of the
// names, byte for byte, with a record naming one of them too.
struct Registration {
    InstallationRecord record;
    std::wstring slotText;
};

enum class Lookup { Found, None, Refused };

Lookup FindRegistration(const std::wstring& regPath, const std::vector<std::wstring>& names,
                        uint32_t requester, Registration& out, std::string* why) {
    InstallDirList list;
    if (!list.Open(RegRoot::LocalMachine, regPath) || !list.Load())
        return Lookup::None;
    const auto named = [&](const std::wstring& text) {
        for (const std::wstring& name : names) {
            if (text == name)
                return true;
        }
        return false;
    };
    int slot = -1;
    for (int i = 0; i < InstallDirList::kSlotCount; ++i) {
        if (!named(list.Slot(i)))
            continue;
        // The old and the new folder both listed: the new one is another installation.
        if (slot >= 0) {
            *why = "the old and the new folder are both registered";
            return Lookup::Refused;
        }
        slot = i;
    }
    if (slot < 0)
        return Lookup::None;
    std::optional<InstallationRecord> record = ReadInstallationRecord(regPath, slot);
    if (!record || !named(record->folder))
        return Lookup::None;
    if (requester != 0 && record->owner != requester) {
        *why =
            Shown(record->folder) + " is the installation of user " + std::to_string(record->owner);
        return Lookup::Refused;
    }
    out.record = *record;
    out.slotText = list.Slot(slot);
    return Lookup::Found;
}

bool IsRecordedFolder(const plat::FolderHandle& folder, const InstallationRecord& record) {
    plat::FileIdentity identity;
    return folder.Identity(identity) && identity.device == record.device &&
           identity.inode == record.inode;
}

// Deletes the uninstall entry the slot was registered under, when it is still the old folder's.
void DeleteOldUninstallEntry(const InstallationRecord& own, const std::wstring& oldFolder) {
    const std::wstring entry = UninstallKeyPath(own.fullName, own.slot);
    if (!plat::RegKeyExists(RegRoot::LocalMachine, entry) ||
        !UninstallEntryIsFreeFor(entry, oldFolder))
        return;
    AssistantLog("delete old uninstall information: " +
                 Shown(UninstallKeyName(own.fullName, own.slot)));
    plat::RegDeleteKey(RegRoot::LocalMachine, entry);
}

}  // namespace

std::optional<RenameRequest> ParseRenameRequest(const std::wstring& text, std::string* why) {
    std::wstring fields[kFieldCount];
    size_t at = 0;
    for (int i = 0; i <= kFieldCount; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != L' ') {
                *why = "the request has no blank after text " + std::to_string(i);
                return std::nullopt;
            }
            ++at;
        }
        if (i == kFieldCount)
            break;
        const size_t end =
            at < text.size() && text[at] == L'"' ? text.find(L'"', at + 1) : std::wstring::npos;
        if (end == std::wstring::npos) {
            *why = "text " + std::to_string(i + 1) + " of the request is not in double quotes";
            return std::nullopt;
        }
        fields[i] = text.substr(at + 1, end - at - 1);
        at = end + 1;
    }
    const std::wstring number = text.substr(at);
    if (number.empty() || number.size() > kMaxNumberDigits ||
        number.find_first_not_of(L"0123456789") != std::wstring::npos) {
        *why = "the request does not end with a decimal number";
        return std::nullopt;
    }
    for (int i = 0; i < kFieldCount; ++i) {
        if (HoldsControlCharacter(fields[i])) {
            *why = "text " + std::to_string(i + 1) + " of the request holds a control character";
            return std::nullopt;
        }
        const bool folder = i == 0;
        if (folder ? plat::ToUtf8(fields[i]).size() > kMaxFolderBytes
                   : plat::Utf16Length(fields[i]) > kMaxRecordTextUnits) {
            *why = "text " + std::to_string(i + 1) + " of the request is too long";
            return std::nullopt;
        }
    }
    RenameRequest request{fields[0], fields[1], fields[2], fields[3], fields[4]};
    if (request.oldRegPath.empty()) {
        *why = "the request names no old registry path";
        return std::nullopt;
    }
    return request;
}

bool SetLongName(AssistantContext& context) {
    AssistantRecord& record = context.message.record;
    AssistantLog("SetLongName - begin");
    AssistantLog("request: " + Shown(record.temp));
    std::string why;
    const std::optional<RenameRequest> request = ParseRenameRequest(record.temp, &why);
    if (!request)
        return Refuse(context, why);
    const std::wstring source = record.installFolder;
    const std::wstring& destination = request->destination;
    const std::string sourcePath = plat::ToUtf8(source);
    const std::string destinationPath = plat::ToUtf8(destination);
    std::string parentPath, sourceName, destinationParent, destinationName;
    SplitParent(sourcePath, parentPath, sourceName);
    context.progress.Report(10, false);
    const std::pair<const char*, const std::wstring*> lines[] = {
        {"sInstallFolderSrc", &source},
        {"sInstallFolderDst", &destination},
        {"sOldShortName", &request->oldShortName},
        {"sNewShortName", &record.shortName},
        {"sOldLongName", &request->oldLongName},
        {"sNewLongName", &record.fullName},
        {"sOldRegPath", &request->oldRegPath},
        {"sNewRegPath", &record.regPath},
        {"sOldIconName", &request->oldIconName},
        {"sNewIconName", &record.iconName},
    };
    for (const auto& [name, value] : lines)
        AssistantLog(std::string(name) + " = " + Shown(*value));
    AssistantLog("sCutInstallFolder = " + Shown(plat::FromUtf8(parentPath)) + "/");

    // The new folder: one name beside the old one, one the old folder's checks would pass.
    if (!SplitParent(destinationPath, destinationParent, destinationName) ||
        destinationParent != parentPath)
        return Refuse(context,
                      "the new folder " + Shown(destination) + " is not beside the old one");
    if (const NameProblem problem = CheckSingleName(destinationName);
        problem != NameProblem::None || destinationName.size() > kMaxNameBytes)
        return Refuse(context, problem != NameProblem::None
                                   ? DescribeNameProblem(problem, "new folder name",
                                                         Shown(plat::FromUtf8(destinationName)))
                                   : "the new folder name is too long");
    const InstallFolderProblem folderProblem = CheckInstallFolderText(
        destinationPath, MachineInstallFolderLimits({plat::HomeFolderOfUser(context.user)}));
    if (folderProblem != InstallFolderProblem::None)
        return Refuse(context, DescribeInstallFolderProblem(folderProblem, Shown(destination)));
    if (record.fullName.empty())
        return Refuse(context, "the new long name is empty", kResultEmptyFullNameEx);

    // The installation, through the registrations that name its old or new folder.
    const std::wstring& oldRegPath = request->oldRegPath;
    const std::wstring& newRegPath = record.regPath;
    const bool newPath = newRegPath != oldRegPath;
    Registration old, fresh;
    const Lookup oldFound =
        FindRegistration(oldRegPath,
                         newPath ? std::vector<std::wstring>{source}
                                 : std::vector<std::wstring>{source, destination},
                         context.user, old, &why);
    const Lookup freshFound =
        newPath ? FindRegistration(newRegPath, {destination}, context.user, fresh, &why)
                : Lookup::None;
    if (oldFound == Lookup::Refused || freshFound == Lookup::Refused)
        return Refuse(context, why);
    if (oldFound == Lookup::None && freshFound == Lookup::None)
        return Refuse(context, Shown(source) +
                                   " is not an installation registered by this assistant (a guest "
                                   "installation is renamed by the launcher itself)");
    if (oldFound == Lookup::Found && freshFound == Lookup::Found &&
        (old.record.device != fresh.record.device || old.record.inode != fresh.record.inode ||
         old.record.owner != fresh.record.owner))
        return Refuse(context, "the old and the new registration are not of the same installation");
    const InstallationRecord& own = oldFound == Lookup::Found ? old.record : fresh.record;

    // Its folder, at the old or the new name, reached without links and with its identity.
    plat::FolderHandle parent, folder;
    if (!parent.OpenWithoutLinks(parentPath))
        return Refuse(context, Shown(source) + " cannot be reached without links");
    if (!plat::IsChangeableByRootAlone(parentPath, plat::RootAloneKind::Folder))
        return Refuse(context, parentPath + " can be changed by others than root");
    const bool atSource = parent.OpenChild(sourceName, folder) && IsRecordedFolder(folder, own);
    plat::FolderHandle atNewName;
    const bool atDestination =
        parent.OpenChild(destinationName, atNewName) && IsRecordedFolder(atNewName, own);
    if (!atSource && !atDestination)
        return Refuse(context, Shown(source) + " is no longer the folder that was registered");
    if (!atSource)
        folder = std::move(atNewName);
    // The same folder under both names (the names are equal, or differ only where the file
    // system does not tell them apart): nothing to move.
    const bool move = atSource && !atDestination;
    if (move && !parent.LacksName(destinationName))
        return Refuse(context, Shown(destination) + " already exists");
    if (!folder.LacksName(kGuestMarker))
        return Refuse(
            context, Shown(source) + " is a guest installation, which the launcher renames itself");

    // A new registry path gets its slot and record before the move, so that a moved folder is
    // always found again; a failed move gives them back.
    int slot = own.slot;
    bool claimed = false;
    if (newPath) {
        if (freshFound == Lookup::Found) {
            slot = fresh.record.slot;
        } else {
            plat::RegCreateKey(RegRoot::LocalMachine, newRegPath + L"\\Install");
            InstallDirList list;
            list.Open(RegRoot::LocalMachine, newRegPath);
            slot = list.Claim(destination);
            if (slot < 0)
                return Refuse(context, "no free slot under the new registry path",
                              kResultTooManyInstallations);
            ForgetStaleRegistration(newRegPath, slot, destination);
            InstallationRecord moved = own;
            moved.slot = slot;
            moved.folder = destination;
            if (!WriteInstallationRecord(newRegPath, moved)) {
                list.Remove(destination);
                DeleteInstallationRecord(newRegPath, slot);
                return Refuse(context, "the new registration cannot be written",
                              kResultCntPutInstDirToReg);
            }
            claimed = true;
        }
    }

    const auto giveBackClaim = [&] {
        if (!claimed)
            return;
        InstallDirList list;
        if (list.Open(RegRoot::LocalMachine, newRegPath))
            list.Remove(destination);
        DeleteInstallationRecord(newRegPath, slot);
    };
    // The uninstall entry of the new names: free, or this installation's own still naming the
    // old folder (the same long name and slot), which the registration below writes again.
    // Another installation's stops the rename here, before anything moves.
    const std::wstring newEntry = UninstallKeyPath(record.fullName, slot);
    const auto entryOfOldFolder = [&] {
        return plat::RegKeyExists(RegRoot::LocalMachine, newEntry) &&
               UninstallEntryIsFreeFor(newEntry, source);
    };
    if (!entryOfOldFolder() && !UninstallEntryIsFreeFor(newEntry, destination)) {
        giveBackClaim();
        return Refuse(context,
                      "the uninstall entry " + Shown(UninstallKeyName(record.fullName, slot)) +
                          " belongs to another installation",
                      kResultCntCreateUninstallRegPath);
    }

    if (move) {
        bool moved = false;
        for (int attempt = 1; attempt <= kMoveAttempts && !moved; ++attempt) {
            moved = parent.MoveNoReplace(sourceName, parent, destinationName);
            const int error = moved ? 0 : plat::LastSystemError();
            context.progress.Report(10 + attempt, false);
            // A name that appeared meanwhile or another file system does not go away by waiting.
            if (moved || error == EEXIST || error == EXDEV || error == ENOTEMPTY)
                break;
            if (attempt < kMoveAttempts)
                std::this_thread::sleep_for(kMoveRetryWait);
        }
        AssistantLog("MoveFiles from \"" + Shown(source) + "\" to \"" + Shown(destination) +
                     "\" result " + (moved ? "ok" : "fail"));
        if (!moved) {
            giveBackClaim();
            return Refuse(context, "the folder stays where it is");
        }
        plat::FolderHandle check;
        if (!parent.OpenChild(destinationName, check) || !IsRecordedFolder(check, own))
            return Refuse(context, Shown(destination) + " is not the folder that was moved");
    }

    // The old links, update action and (same path) uninstall entry go while the old registration
    // still names the old folder: the names they were made under are known from it alone.
    const bool oldStillNamed = oldFound == Lookup::Found && old.record.folder == source;
    context.progress.Report(80, false);
    if (oldStillNamed) {
        AssistantLog("deleteAllShortcut");
        RemoveRecordedLinks(context, old.record);
        RemoveUpdatePolicy(sourcePath + "/" + plat::ToUtf8(old.record.launcherName));
    }
    if (!newPath) {
        if (oldStillNamed)
            DeleteOldUninstallEntry(old.record, source);
        AssistantLog("RenameInstallDirectoryes: index = " + std::to_string(slot));
        InstallDirList list;
        if (old.slotText != destination && (!list.Open(RegRoot::LocalMachine, oldRegPath) ||
                                            list.Rename(old.slotText, destination) != slot))
            return Refuse(context, "the list slot cannot name the new folder",
                          kResultCntPutInstDirToReg);
        if (old.record.folder != destination) {
            InstallationRecord renamed = old.record;
            renamed.folder = destination;
            if (!WriteInstallationRecord(oldRegPath, renamed))
                return Refuse(context, "the record cannot name the new folder",
                              kResultCntPutInstDirToReg);
        }
    }
    context.progress.Report(90, false);

    // The old folder's entry under the new entry's name is written again for the new folder.
    if (entryOfOldFolder())
        plat::RegDeleteKey(RegRoot::LocalMachine, newEntry);
    record.installFolder = destination;
    const bool registered = InstallClient(context, slot);
    if (registered && newPath && oldFound == Lookup::Found) {
        // The old registration goes once the new one is complete, its slot after its entry so
        // that a run stopped in between still finds it.
        DeleteOldUninstallEntry(old.record, source);
        AssistantLog("DeleteInstallDirectoryes: " + Shown(source));
        InstallDirList list;
        if (list.Open(RegRoot::LocalMachine, oldRegPath) && list.Remove(old.slotText))
            DeleteInstallationRecord(oldRegPath, old.record.slot);
    }
    context.progress.Report(100, true);
    AssistantLog("SetLongName - end");
    return true;
}
