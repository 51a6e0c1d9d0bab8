#include "assistant/set_rights.h"

#include <vector>

#include "assistant/elevated_update_setup.h"
#include "assistant/folder_tree.h"
#include "common/assistant_codes.h"
#include "common/installation_record.h"
#include "common/machine_registry_names.h"
#include "platform/files/file.h"
#include "platform/process/process_identity.h"
#include "platform/registry.h"
#include "platform/text/text.h"

namespace {

// A name root cannot make its own (a link, a file with other hard links, a pipe) goes: through it
// someone could still change what the installation runs. Only the name goes, never what it leads
// to; the next update fetches whatever the game needs in its place.
void RemoveForeignName(const plat::FolderHandle& folder, const std::string& name) {
    AssistantLog(std::string("SetRights: ") +
                 (folder.RemoveFile(name) ? "removed the name " : "left alone: ") + name);
}

void SetRightsBelow(AssistantContext& context, const plat::FolderHandle& folder, uint32_t owner,
                    uint32_t gid, bool withProgress, int depth = 0) {
    std::vector<plat::FolderEntry> entries;
    if (depth > kMaxTreeDepth || !folder.List(entries))
        return;
    for (const plat::FolderEntry& entry : entries) {
        if (context.Cancelled())
            return;
        if (entry.kind == plat::FolderEntryKind::File) {
            if (!folder.SetFileRights(entry.name, owner, gid, kInstallFileMode,
                                      kInstallProgramMode))
                RemoveForeignName(folder, entry.name);
            if (withProgress)
                context.tree.Step();
        } else if (entry.kind != plat::FolderEntryKind::Folder) {
            RemoveForeignName(folder, entry.name);
        } else {
            plat::FolderHandle child;
            if (folder.OpenChild(entry.name, child) &&
                child.SetRights(owner, gid, kInstallFolderMode))
                SetRightsBelow(context, child, owner, gid, withProgress, depth + 1);
        }
    }
}

}  // namespace

bool SetRights(AssistantContext& context, const plat::FolderHandle& folder,
               const std::wstring& regPath, bool withProgress) {
    constexpr uint32_t owner = 0;
    const std::optional<uint32_t> gid = InstallGroupId(regPath);
    if (!gid) {
        AssistantLog("SetRights: the install group does not exist");
        context.SetLastError(kResultCntMakeSD);
        return false;
    }
    if (!folder.SetRights(owner, *gid, kInstallFolderMode)) {
        context.SetLastError(kResultCntSetRights);
        return false;
    }
    SetRightsBelow(context, folder, owner, *gid, withProgress);
    return true;
}

bool MakeUpdatableByRoot(AssistantContext& context, const plat::FolderHandle& folder,
                         const InstallationRecord& record) {
    const std::string launcherName = plat::ToUtf8(record.launcherName);
    const std::optional<uint32_t> gid = InstallGroupId(context.message.record.regPath);
    if (!gid || !PlaceRequesterLauncher(folder, launcherName, context.launcherPid, context.user) ||
        !folder.SetFileRights(launcherName, 0, *gid, kInstallFileMode, kInstallProgramMode)) {
        context.SetLastError(kResultCntSetRights);
        return false;
    }
    const std::string folderPath = plat::ToUtf8(record.folder);
    if (plat::IsChangeableByRootAlone(folderPath, plat::RootAloneKind::Folder))
        WriteUpdatePolicy(folderPath + "/" + launcherName);
    else
        AssistantLog("SetRights: " + folderPath + " can be changed by others than root");
    return true;
}

bool SetRightsOfInstallation(AssistantContext& context) {
    std::string why;
    const std::optional<OpenedInstallation> installation =
        OpenRecordedInstallation(context.message.record, context.user, &why);
    if (!installation) {
        AssistantLog("SetRights: " + why);
        context.SetLastError(kResultCntFoundDir);
        return false;
    }
    return SetRights(context, installation->folder, context.message.record.regPath, false) &&
           MakeUpdatableByRoot(context, installation->folder, installation->record);
}
