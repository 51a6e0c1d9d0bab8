#include "assistant/installed_copy.h"

#include <filesystem>
#include <vector>

#include "assistant/assistant_context.h"
#include "assistant/folder_tree.h"
#include "common/installed_assistant.h"
#include "platform/files/file.h"
#include "platform/files/replace_file.h"
#include "platform/resources.h"

namespace fs = std::filesystem;

bool KeepInstalledCopy() {
    std::vector<uint8_t> program;
    if (plat::ReadWholeFileBytes(plat::OwnExecutableFileForReading(), program) != 0) {
        AssistantLog("Installed copy: the running program cannot be read");
        return false;
    }
    if (!TrustedInstalledAssistant(program).empty())
        return true;
    const std::string folder = InstalledAssistantFolder();
    const std::string name = InstalledAssistantName(program);
    if (folder.empty() || name.empty())
        return false;
    // Root writes there only when nobody else can change the folder or its way.
    if (!CreateFolderPath(folder) ||
        !plat::IsChangeableByRootAlone(folder, plat::RootAloneKind::Folder)) {
        AssistantLog("Installed copy: " + folder + " cannot be made root's alone");
        return false;
    }
    const std::string path = (fs::path(folder) / name).string();
    std::string error;
    plat::FileReplacement copy;
    const bool begun = copy.Begin(folder, name, error);
    copy.SetMode(0755);
    if (!begun || !copy.Write(program.data(), program.size(), error) || !copy.Commit(error)) {
        AssistantLog("Installed copy: " + path + ": " + error);
        return false;
    }
    AssistantLog("Installed copy: " + path);
    return true;
}

bool RunsAsInstalledCopy(const std::string& executablePath) {
    const std::string folder = InstalledAssistantFolder();
    return !folder.empty() && fs::path(executablePath).parent_path() == fs::path(folder);
}
