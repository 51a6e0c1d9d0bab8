#include "assistant/assistant_log.h"

#include <filesystem>

#include "assistant/folder_tree.h"
#include "assistant/installed_copy.h"
#include "platform/files/file.h"
#include "platform/files/folders.h"

namespace {

// Beside the program in the launcher's private folder; the installed copy's folder is for
// programs only, so its log goes to the system's log folder.
std::string LogFolderOf(const std::string& executablePath, size_t slash) {
    if (!RunsAsInstalledCopy(executablePath))
        return slash == 0 ? "/" : executablePath.substr(0, slash);
    const std::filesystem::path logs = plat::GetSpecialFolder(plat::SpecialFolder::SystemLogs);
    if (logs.empty())
        return {};
    const std::string folder = (logs / "game-launcher").string();
    return CreateFolderPath(folder) ? folder : std::string();
}

}  // namespace

bool OpenAssistantLog(CLogImplW& log, const std::string& executablePath) {
    const size_t slash = executablePath.rfind('/');
    if (slash == std::string::npos || slash + 1 >= executablePath.size())
        return false;
    const std::string folderPath = LogFolderOf(executablePath, slash);
    plat::FolderHandle folder;
    if (folderPath.empty() || !folder.Open(folderPath))
        return false;
    const std::string name = executablePath.substr(slash + 1) + ".log";
    if (!folder.RemoveFile(name))
        return false;
    plat::FileHandle file;
    if (!file.Open(folderPath + "/" + name, plat::FileOpen::CreateNew) ||
        !log.Open(std::move(file)))
        return false;
    log.SetFlush(false);
    log.SetUtf8(true);
    log.WriteTitle("corvane started", true);
    return true;
}
