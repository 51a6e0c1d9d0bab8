// The launcher's copies of itself in the temporary folder (the uninstaller, the renaming copy):
// the launcher cannot remove or move the folder its own program lies in.
#include <filesystem>

#include "common/log.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/core/startup_state.h"
#include "launcher/core/uninstall_copy_name.h"
#include "platform/files/file.h"
#include "platform/files/folders.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

fs::path CLogic::TemporaryFolder() {
    const fs::path temp = plat::GetSpecialFolder(plat::SpecialFolder::Temp);
    // The temporary folder may not exist yet (a fresh XDG or sandbox setting).
    std::error_code ignored;
    if (!temp.empty())
        fs::create_directories(temp, ignored);
    return temp;
}

TemporaryCopyStart CLogic::StartTemporaryCopy(fs::path (*claimName)(const fs::path&),
                                              const std::vector<std::wstring>& arguments,
                                              const std::string& what) {
    TemporaryCopyStart result;
    const fs::path temp = TemporaryFolder();
    const fs::path copy = temp.empty() ? fs::path() : claimName(temp);
    if (copy.empty() || !WriteOwnCopy(copy)) {
        if (!copy.empty())
            plat::RemoveFileName(copy.string());
        return result;
    }
    result.written = true;
    std::vector<std::wstring> argv = {copy.wstring()};
    // Before the copy's switch: every argument after it is one of its values.
    if (headless_)
        argv.push_back(launcher_switch::kHeadless);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    LogLine("Command line to run " + what + ": " + plat::ToUtf8(plat::BuildCommandLine(argv)));
    result.process = plat::SpawnProcess(argv, temp);
    if (!result.process) {
        LogLine("Failed to start " + what);
        plat::RemoveFileName(copy.string());
    }
    return result;
}
