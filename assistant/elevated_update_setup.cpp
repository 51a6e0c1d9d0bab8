#include "assistant/elevated_update_setup.h"

#include <vector>

#include "assistant/assistant_context.h"
#include "assistant/folder_tree.h"
#include "common/elevated_update.h"
#include "platform/process/process_identity.h"

namespace {

// A launcher is a few megabytes; the bound keeps a hostile image from taking root's memory.
constexpr size_t kMaxLauncherBytes = 256u << 20;
// Permission bits as the file system stores them (owner may read, others may read).
constexpr uint32_t kOwnerRead = 0400;
constexpr uint32_t kOthersRead = 0004;

bool OpenPolicyFolder(const std::string& launcherPath, plat::FolderHandle& folder,
                      std::string& name) {
    const std::filesystem::path file = ElevatedUpdatePolicyFile(launcherPath);
    if (file.empty())
        return false;
    name = file.filename().string();
    return folder.OpenWithoutLinks(file.parent_path().string());
}

}  // namespace

bool RequesterCouldRead(uint32_t owner, uint32_t mode, uint32_t requester) {
    return requester == 0 || (owner == requester && (mode & kOwnerRead) != 0) ||
           (mode & kOthersRead) != 0;
}

bool PlaceRequesterLauncher(const plat::FolderHandle& folder, const std::string& name,
                            int launcherPid, uint32_t requester) {
    std::vector<uint8_t> image;
    uint32_t owner = 0, mode = 0;
    if (!plat::ReadProcessImage(launcherPid, kMaxLauncherBytes, image, &owner, &mode)) {
        AssistantLog("Launcher copy: the launcher's program cannot be read");
        return false;
    }
    if (!RequesterCouldRead(owner, mode, requester)) {
        AssistantLog("Launcher copy: the launcher's program is not readable by its user");
        return false;
    }
    std::string error;
    if (!folder.ReplaceFile(name, image.data(), image.size(), 0755, error)) {
        AssistantLog("Launcher copy: " + error);
        return false;
    }
    AssistantLog("Launcher copy: " + name + " written");
    return true;
}

bool WriteUpdatePolicy(const std::string& launcherPath) {
    const std::filesystem::path file = ElevatedUpdatePolicyFile(launcherPath);
    if (file.empty())
        return false;
    const std::string folderPath = file.parent_path().string();
    plat::FolderHandle folder;
    std::string name, error;
    if (!CreateFolderPath(folderPath) ||
        !plat::IsChangeableByRootAlone(folderPath, plat::RootAloneKind::Folder) ||
        !OpenPolicyFolder(launcherPath, folder, name)) {
        AssistantLog("Update action: " + folderPath + " is not root's alone");
        return false;
    }
    const std::string text = ElevatedUpdatePolicyText(launcherPath);
    if (!folder.ReplaceFile(name, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0644,
                            error)) {
        AssistantLog("Update action: " + error);
        return false;
    }
    AssistantLog("Update action: " + file.string());
    return true;
}

void RemoveUpdatePolicy(const std::string& launcherPath) {
    plat::FolderHandle folder;
    std::string name;
    if (OpenPolicyFolder(launcherPath, folder, name) && folder.RemoveFile(name))
        AssistantLog("Update action removed: " + name);
}
