#include "assistant/installed_copy.h"

#include <filesystem>
#include <vector>

#include "assistant/assistant_context.h"
#include "assistant/folder_tree.h"
#include "common/installed_assistant.h"
#include "platform/file.h"
#include "platform/replace_file.h"
#include "platform/resources.h"

namespace fs = std::filesystem;

bool KeepInstalledCopy() {
    std::vector<uint8_t> program;
    if (plat::ReadWholeFileBytes(plat::OwnExecutableFileForReading(), program) != 0) {
        AssistantLog("Installed copy: the running program cannot be read");
        return false;
    }
    const std::string folder = InstalledAssistantFolder();
    const std::string name = InstalledAssistantName(program);
    if (folder.empty() || name.empty())
        return false;
    const std::string path = (fs::path(folder) / name).string();
    std::vector<uint8_t> existing;
    if (plat::IsChangeableByRootAlone(path) && plat::ReadWholeFileBytes(path, existing) == 0 &&
        existing == program)
        return true;
    if (!CreateFolderPath(folder)) {
        AssistantLog("Installed copy: " + folder + " cannot be made");
        return false;
    }
    std::string error;
    plat::FileReplacement copy;
    const bool begun = copy.Begin(folder, name, error);
    copy.SetMode(0755);
    if (!begun || !copy.Write(program.data(), program.size(), error) || !copy.Commit(error)) {
        AssistantLog("Installed copy: " + path + ": " + error);
        return false;
    }
    // A folder on the way that others may change makes the copy worthless: it is not used.
    if (!plat::IsChangeableByRootAlone(path)) {
        AssistantLog("Installed copy: " + path + " could be changed by others; not used");
        plat::RemoveFileName(path);
        return false;
    }
    AssistantLog("Installed copy: " + path);
    return true;
}

bool RunsAsInstalledCopy(const std::string& executablePath) {
    const std::string folder = InstalledAssistantFolder();
    return !folder.empty() && fs::path(executablePath).parent_path() == fs::path(folder);
}
