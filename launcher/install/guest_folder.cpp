#include "launcher/install/guest_folder.h"

#include <filesystem>
#include <vector>

#include "launcher/core/rights_probe.h"
#include "launcher/core/run_mode.h"
#include "platform/files/file.h"
#include "platform/files/folder_listing.h"
#include "platform/files/replace_file.h"
#include "platform/resources.h"
#include "platform/text/system_error_text.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kLauncherMode = 0755;

}  // namespace

bool PrepareGuestFolder(const std::string& folder, std::string& why) {
    std::error_code failed;
    fs::create_directories(folder, failed);
    if (failed) {
        why = "cannot create " + folder + ": " + failed.message();
        return false;
    }
    if (fs::is_symlink(fs::symlink_status(folder, failed)) || !fs::is_directory(folder, failed)) {
        why = folder + " is not a folder of its own";
        return false;
    }
    if (!MayInstallGuestInto(folder, why))
        return false;
    if (!ProbeFolderWritable(folder)) {
        why = "cannot write in " + folder;
        return false;
    }
    plat::FileHandle marker;
    if (!marker.Open((fs::path(folder) / kGuestMarkerName).string(), plat::FileOpen::WriteAlways)) {
        why = "cannot create " + std::string(kGuestMarkerName) + ": " +
              plat::SystemErrorText(marker.LastError());
        return false;
    }
    marker.Close();
    return true;
}

namespace {

// The installation a folder lies inside: a folder above it that holds the launcher together with
// a state file of an installation (a downloaded installer alone does not make one). Empty when
// there is none.
std::string InstallationAbove(const std::string& folder) {
    std::error_code ec;
    const auto regular = [&](const fs::path& path) {
        return fs::is_regular_file(fs::symlink_status(path, ec));
    };
    fs::path above = fs::path(folder).lexically_normal();
    while (above.has_relative_path() && above.has_parent_path() && above != above.parent_path()) {
        above = above.parent_path();
        if (regular(above / kLauncherFileName) &&
            (regular(above / kGuestMarkerName) || regular(above / "update.xml") ||
             regular(above / kInstallLockFileName)))
            return above.string();
    }
    return {};
}

}  // namespace

bool MayInstallGuestInto(const std::string& folder, std::string& why) {
    // Its clean-up and removal would keep away from a folder inside it, but the two would still
    // share files and links: a new installation goes elsewhere.
    if (const std::string outer = InstallationAbove(folder); !outer.empty()) {
        why = folder + " lies inside the installation " + outer;
        return false;
    }
    std::vector<plat::FolderEntry> entries;
    if (!plat::ListFolder(folder, false, entries)) {
        why = "cannot read " + folder;
        return false;
    }
    if (entries.empty())
        return true;
    bool launcher = false;
    bool marker = false;
    for (const plat::FolderEntry& entry : entries) {
        if (entry.kind != plat::FolderEntryKind::File)
            continue;
        launcher = launcher || entry.name == kLauncherFileName;
        marker = marker || entry.name == kGuestMarkerName;
    }
    if (launcher && marker)
        return true;
    why = folder + " is not empty and holds no guest installation of ours (" +
          std::string(kLauncherFileName) + " with " + kGuestMarkerName + ")";
    return false;
}

bool CopyLauncherInto(const std::string& folder, const std::string& fileName,
                      const std::string& runningLauncher, const std::string& source, int& error,
                      std::string& why) {
    error = 0;
    const fs::path target = fs::path(folder) / fileName;
    std::error_code ignored;
    const fs::path running = fs::weakly_canonical(runningLauncher, ignored);
    if (plat::AsciiLower(running.string()) ==
        plat::AsciiLower(fs::weakly_canonical(target, ignored).string()))
        return true;
    std::vector<uint8_t> bytes;
    error = plat::ReadWholeFileBytes(source, bytes);
    if (error != 0) {
        why = "cannot read the running launcher: " + plat::SystemErrorText(error);
        return false;
    }
    if (!plat::ReplaceFileAtomically(target, bytes.data(), bytes.size(), why)) {
        error = plat::LastSystemError();
        return false;
    }
    // Opened without following a link: the mode goes to the file just renamed into place.
    plat::FileHandle copy;
    if (!copy.Open(target.string(), plat::FileOpen::ReadExistingNoLink) ||
        !copy.SetMode(kLauncherMode)) {
        error = copy.LastError();
        why = "cannot make " + target.string() + " executable: " + plat::SystemErrorText(error);
        return false;
    }
    return true;
}
