#include "common/install_folder_check.h"

#include <filesystem>

#include "common/path_name_checks.h"
#include "platform/files/folders.h"
#include "platform/files/path_links.h"
#include "platform/files/resolved_path.h"

namespace {

// The system's own trees: nothing inside them is a place for a game whose folder ordinary users
// may write to. The other top-level folders (/opt, /home, /srv, /mnt, /media, /tmp) may hold one.
const char* const kSystemTrees[] = {"/bin",    "/boot", "/dev", "/etc",  "/lib", "/lib32", "/lib64",
                                    "/libx32", "/proc", "/run", "/sbin", "/sys", "/usr",   "/var"};

// A limit folder in the same form as a checked folder: normal, without a trailing slash.
std::string Plain(const std::string& folder) {
    std::string plain = std::filesystem::path(folder).lexically_normal().string();
    while (plain.size() > 1 && plain.back() == '/')
        plain.pop_back();
    return plain;
}

// True when the folder is one of the limits or holds one of them.
bool HoldsAny(const std::string& folder, const std::vector<std::string>& limits) {
    for (const std::string& limit : limits)
        if (!limit.empty() && IsSameOrBelow(Plain(limit), folder))
            return true;
    return false;
}

InstallFolderProblem CheckNames(const std::string& folder) {
    for (const std::string& name : PathParts(folder.substr(1), "/")) {
        if (name == "..")
            return InstallFolderProblem::ParentStep;
        if (name.empty() || name == ".")
            return InstallFolderProblem::NotNormal;
    }
    return InstallFolderProblem::None;
}

}  // namespace

InstallFolderProblem CheckInstallFolderText(const std::string& folder,
                                            const InstallFolderLimits& limits) {
    if (folder.empty())
        return InstallFolderProblem::Empty;
    for (char c : folder) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return InstallFolderProblem::ControlCharacter;
        if (c == '\\')
            return InstallFolderProblem::Backslash;
    }
    if (folder.front() != '/')
        return InstallFolderProblem::NotAbsolute;
    if (folder == "/")
        return InstallFolderProblem::TopLevel;
    const InstallFolderProblem names = CheckNames(folder);
    if (names != InstallFolderProblem::None)
        return names;
    if (folder.find('/', 1) == std::string::npos)
        return InstallFolderProblem::TopLevel;
    for (const char* tree : kSystemTrees)
        if (IsSameOrBelow(folder, tree))
            return InstallFolderProblem::SystemFolder;
    if (HoldsAny(folder, limits.homeFolders))
        return InstallFolderProblem::HomeFolder;
    if (HoldsAny(folder, limits.specialFolders))
        return InstallFolderProblem::SpecialFolder;
    return InstallFolderProblem::None;
}

InstallFolderProblem CheckInstallFolder(const std::string& folder,
                                        const InstallFolderLimits& limits, std::string* where) {
    const InstallFolderProblem text = CheckInstallFolderText(folder, limits);
    if (text != InstallFolderProblem::None)
        return text;
    const plat::PathWalk walk = plat::WalkPathWithoutLinks(folder);
    if (where)
        *where = walk.at;
    switch (walk.outcome) {
        case plat::PathWalkOutcome::NoLink:
            return InstallFolderProblem::None;
        case plat::PathWalkOutcome::Link:
            return InstallFolderProblem::Link;
        case plat::PathWalkOutcome::NotFolder:
            return InstallFolderProblem::NotFolder;
        case plat::PathWalkOutcome::Unreadable:
            return InstallFolderProblem::Unreadable;
    }
    return InstallFolderProblem::Unreadable;
}

std::string DescribeInstallFolderProblem(InstallFolderProblem problem, const std::string& folder) {
    const std::string quoted = "the installation folder \"" + folder + "\"";
    switch (problem) {
        case InstallFolderProblem::None:
            return quoted + " is acceptable";
        case InstallFolderProblem::Empty:
            return "the installation folder is empty";
        case InstallFolderProblem::ControlCharacter:
            return "the installation folder holds a control character";
        case InstallFolderProblem::Backslash:
            return quoted + " holds a backslash";
        case InstallFolderProblem::NotAbsolute:
            return quoted + " is not a full path";
        case InstallFolderProblem::ParentStep:
            return quoted + " holds a \"..\" step";
        case InstallFolderProblem::NotNormal:
            return quoted + " is not in normal form (\".\" names, doubled or trailing slashes)";
        case InstallFolderProblem::TopLevel:
            return quoted + " is the root folder or a folder right below it";
        case InstallFolderProblem::SystemFolder:
            return quoted + " lies in a system folder";
        case InstallFolderProblem::HomeFolder:
            return quoted + " is a home folder or holds one";
        case InstallFolderProblem::SpecialFolder:
            return quoted + " is a desktop, menu, data, program or user folder or holds one";
        case InstallFolderProblem::Link:
            return quoted + " leads through a symbolic link";
        case InstallFolderProblem::NotFolder:
            return quoted + " leads through something that is not a folder";
        case InstallFolderProblem::Unreadable:
            return quoted + " cannot be examined";
    }
    return quoted + " is not acceptable";
}

InstallFolderLimits MachineInstallFolderLimits(const std::vector<std::string>& homeFolders) {
    InstallFolderLimits limits;
    limits.homeFolders = homeFolders;
    // The root side's own special folders are root's; those of the users named here are theirs.
    for (const std::string& home : homeFolders)
        for (const char* inside : {"/Desktop", "/.config", "/.local/share/applications"})
            limits.specialFolders.push_back(home + inside);
    limits.homeFolders.push_back(plat::GetSpecialFolder(plat::SpecialFolder::Profile).string());
    for (plat::SpecialFolder special :
         {plat::SpecialFolder::Desktop, plat::SpecialFolder::Programs,
          plat::SpecialFolder::StartMenu, plat::SpecialFolder::DesktopDirectory,
          plat::SpecialFolder::CommonStartMenu, plat::SpecialFolder::CommonPrograms,
          plat::SpecialFolder::AppData, plat::SpecialFolder::LocalAppData,
          plat::SpecialFolder::CommonAppData, plat::SpecialFolder::ProgramFiles,
          plat::SpecialFolder::Temp})
        limits.specialFolders.push_back(plat::GetSpecialFolder(special).string());
    // This process's user keeps their files in the folders of user-dirs.dirs (Documents, Music,
    // Downloads, ...): an installation there would take them with it when it is removed.
    for (const std::filesystem::path& folder : plat::UserDirsFolders())
        limits.specialFolders.push_back(folder.string());
    // A folder reached through a link (Documents linked to a data disk) is the same folder under
    // its own name too: the folder being checked is compared with links resolved.
    for (std::vector<std::string>* list : {&limits.homeFolders, &limits.specialFolders}) {
        const size_t given = list->size();
        for (size_t i = 0; i < given; ++i) {
            const std::string resolved = plat::ResolvedPath((*list)[i]);
            if (!resolved.empty() && resolved != (*list)[i])
                list->push_back(resolved);
        }
    }
    return limits;
}
