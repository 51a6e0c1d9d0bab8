#pragma once
// Which folders the root side may make an installation of: create, open to the users' group,
// register and later delete. The folder arrives in a record from the launcher, so nothing in it
// may lead the assistant to a system folder, a user's home folder or through a link.
#include <string>
#include <vector>

enum class InstallFolderProblem {
    None,
    Empty,
    ControlCharacter,
    Backslash,  // the install-folder list reads "\" as a separator: two folders would be one
    NotAbsolute,
    ParentStep,     // a ".." name
    NotNormal,      // "." names, doubled or trailing slashes
    TopLevel,       // "/" or a folder right below it
    SystemFolder,   // inside one of the system's own trees (/usr, /etc, /var, ...)
    HomeFolder,     // a user's home folder itself, or a folder holding one
    SpecialFolder,  // a desktop, menu, data, program or user-dirs folder itself, or one holding one
    Link,           // a name on the way is a symbolic link
    NotFolder,      // a name on the way is a file or something else that is not a folder
    Unreadable,     // a name on the way cannot be examined
};

// Folders that may hold an installation but never be one (nor lie inside one).
struct InstallFolderLimits {
    std::vector<std::string> homeFolders;
    std::vector<std::string> specialFolders;
};

// The text alone (UTF-8), without looking at the disk.
InstallFolderProblem CheckInstallFolderText(const std::string& folder,
                                            const InstallFolderLimits& limits);
// The text, then every name on the way on disk. *where receives the name a link or file was found
// at, when given.
InstallFolderProblem CheckInstallFolder(const std::string& folder,
                                        const InstallFolderLimits& limits,
                                        std::string* where = nullptr);

std::string DescribeInstallFolderProblem(InstallFolderProblem problem, const std::string& folder);

// This machine's limits: the given home folders (the interactive user's) with the folders in them
// that the launcher puts links and settings into, this process's own home folder, special folders
// and the folders its user-dirs.dirs names.
InstallFolderLimits MachineInstallFolderLimits(const std::vector<std::string>& homeFolders);
