#include "launcher/core/install_folder_lock.h"

#include <filesystem>

#include "platform/resolved_path.h"
#include "platform/text.h"

std::wstring InstallFolderLockName(const std::string& folder) {
    // Resolved, so that a second launcher reaching the folder through a link takes the same lock.
    std::string normal = plat::ResolvedPath(folder);
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return L"Local\\LauncherInstallFolder " + plat::FromUtf8(normal);
}

std::optional<plat::NamedMutex> TakeInstallFolderLock(const std::string& folder) {
    std::optional<plat::NamedMutex> mutex =
        plat::NamedMutex::Create(InstallFolderLockName(folder), false);
    if (!mutex || !mutex->Acquire(0))
        return std::nullopt;
    return mutex;
}
