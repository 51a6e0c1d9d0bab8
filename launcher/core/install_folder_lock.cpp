#include "launcher/core/install_folder_lock.h"

plat::FolderLock TakeInstallFolderLock(const std::string& folder) {
    return plat::FolderLock::TryTake(folder, kInstallLockFileName);
}
