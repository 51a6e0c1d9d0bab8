#include "assistant/set_rights.h"

#include <vector>

#include "assistant/installation_of_ours.h"
#include "common/assistant_codes.h"
#include "platform/file.h"
#include "platform/process_identity.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

// Items that cannot be changed are skipped: a file with other hard links, a name that went away.
void SetRightsBelow(AssistantContext& context, const plat::FolderHandle& folder, uint32_t gid,
                    bool withProgress) {
    std::vector<plat::FolderEntry> entries;
    if (!folder.List(entries))
        return;
    for (const plat::FolderEntry& entry : entries) {
        if (context.Cancelled())
            return;
        if (entry.kind == plat::FolderEntryKind::File) {
            if (!folder.SetFileRights(entry.name, context.user, gid, kInstallFileMode,
                                      kInstallProgramMode))
                AssistantLog("SetRights: left alone: " + entry.name);
            if (withProgress)
                context.tree.Step();
        } else if (entry.kind == plat::FolderEntryKind::Folder) {
            plat::FolderHandle child;
            if (folder.OpenChild(entry.name, child) &&
                child.SetRights(context.user, gid, kInstallFolderMode))
                SetRightsBelow(context, child, gid, withProgress);
        }
    }
}

}  // namespace

std::optional<uint32_t> InstallGroupId(const std::wstring& regPath) {
    std::wstring name = L"users";
    if (auto configured = plat::RegGetString(plat::RegRoot::LocalMachine, regPath, L"InstallGroup");
        configured && !configured->empty())
        name = *configured;
    return plat::GroupIdByName(plat::ToUtf8(name));
}

bool SetRights(AssistantContext& context, const std::string& folder, const std::wstring& regPath,
               bool withProgress) {
    plat::FolderHandle handle;
    if (!handle.OpenWithoutLinks(folder)) {
        context.SetLastError(kResultCntFoundDir);
        return false;
    }
    const std::optional<uint32_t> gid = InstallGroupId(regPath);
    if (!gid) {
        AssistantLog("SetRights: the install group does not exist");
        context.SetLastError(kResultCntMakeSD);
        return false;
    }
    if (!handle.SetRights(context.user, *gid, kInstallFolderMode)) {
        context.SetLastError(kResultCntSetRights);
        return false;
    }
    SetRightsBelow(context, handle, *gid, withProgress);
    return true;
}

bool SetRightsOfInstallation(AssistantContext& context) {
    const AssistantRecord& record = context.message.record;
    const std::string folder = plat::ToUtf8(record.installFolder);
    if (!IsInstallationOfOurs(record)) {
        AssistantLog("SetRights: " + folder + " is no installation of ours");
        context.SetLastError(kResultCntFoundDir);
        return false;
    }
    return SetRights(context, folder, record.regPath, false);
}
