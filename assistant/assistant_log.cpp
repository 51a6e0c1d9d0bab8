#include "assistant/assistant_log.h"

#include "platform/file.h"

bool OpenAssistantLog(CLogImplW& log, const std::string& executablePath) {
    const size_t slash = executablePath.rfind('/');
    if (slash == std::string::npos || slash + 1 >= executablePath.size())
        return false;
    plat::FolderHandle folder;
    if (!folder.Open(slash == 0 ? "/" : executablePath.substr(0, slash)))
        return false;
    const std::string name = executablePath.substr(slash + 1) + ".log";
    if (!folder.RemoveFile(name))
        return false;
    plat::FileHandle file;
    if (!file.Open(executablePath + ".log", plat::FileOpen::CreateNew) ||
        !log.Open(std::move(file)))
        return false;
    log.SetFlush(false);
    log.SetUtf8(true);
    log.WriteTitle("corvane started", true);
    return true;
}
