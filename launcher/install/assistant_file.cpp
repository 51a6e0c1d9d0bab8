#include "launcher/install/assistant_file.h"

#include <cerrno>
#include <filesystem>

#include "common/installed_assistant.h"
#include "launcher/install/assistant_start.h"
#include "platform/files/file.h"
#include "platform/text/system_error_text.h"

namespace {

constexpr int kFolderAttempts = 16;
constexpr uint32_t kProgramMode = 0700;

}  // namespace

bool ExtractedAssistant::Write(const std::string& tempRoot, std::span<const uint8_t> program,
                               std::string& error) {
    Remove();
    if (program.empty() || program.size() > UINT32_MAX) {
        error = "the launcher carries no assistant";
        return false;
    }
    // The temporary folder itself may not exist yet (a fresh XDG or sandbox setting).
    std::error_code ignored;
    std::filesystem::create_directories(tempRoot, ignored);
    std::string folder;
    for (int attempt = 0; attempt < kFolderAttempts && folder.empty(); ++attempt) {
        const std::string name = NewAssistantFileName();
        if (name.empty()) {
            error = "no random numbers";
            return false;
        }
        // The folder's name reuses the random part; it is made afresh or not at all.
        const std::string candidate =
            (std::filesystem::path(tempRoot) / ("launcher-assistant-" + name.substr(8))).string();
        if (plat::CreatePrivateFolder(candidate))
            folder = candidate;
        else if (plat::LastSystemError() != EEXIST) {
            error = "cannot create a folder in " + tempRoot + ": " +
                    plat::SystemErrorText(plat::LastSystemError());
            return false;
        }
    }
    if (folder.empty()) {
        error = "no free folder name in " + tempRoot;
        return false;
    }
    const std::string name = NewAssistantFileName();
    const std::string path = (std::filesystem::path(folder) / name).string();
    plat::FileHandle file;
    const bool written = !name.empty() && file.Open(path, plat::FileOpen::CreateNew) &&
                         file.Write(program.data(), uint32_t(program.size())) &&
                         file.SetMode(kProgramMode) && file.Close();
    if (!written) {
        error = "cannot write " + path + ": " + plat::SystemErrorText(file.LastError());
        file.Close();
        plat::RemoveFileName(path);
        std::filesystem::remove(folder, ignored);
        return false;
    }
    folder_ = folder;
    path_ = path;
    return true;
}

bool ExtractedAssistant::UseInstalled(std::span<const uint8_t> program) {
    Remove();
    const std::string path = TrustedInstalledAssistant(program);
    if (path.empty())
        return false;
    folder_ = std::filesystem::path(path).parent_path().string();
    path_ = path;
    installed_ = true;
    return true;
}

void ExtractedAssistant::Remove() {
    if (installed_) {
        path_.clear();
        folder_.clear();
        installed_ = false;
        return;
    }
    if (!path_.empty()) {
        plat::RemoveFileName(path_);
        // The log the assistant writes beside itself.
        plat::RemoveFileName(path_ + ".log");
    }
    if (!folder_.empty()) {
        // The folder is private and was ours from its first moment: only an empty one goes.
        std::error_code ignored;
        std::filesystem::remove(folder_, ignored);
    }
    path_.clear();
    folder_.clear();
}
