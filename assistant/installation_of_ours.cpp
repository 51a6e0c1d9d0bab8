#include "assistant/installation_of_ours.h"

#include "common/install_dir_list.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/text.h"

bool IsInstallationOfOurs(const AssistantRecord& record) {
    InstallDirList list;
    if (list.Open(plat::RegRoot::LocalMachine, record.regPath) &&
        list.Find(record.installFolder) >= 0)
        return true;
    plat::FolderHandle folder;
    return folder.OpenWithoutLinks(plat::ToUtf8(record.installFolder)) &&
           folder.HoldsFile(plat::ToUtf8(record.launcherName));
}
