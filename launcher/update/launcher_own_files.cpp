#include "launcher/update/launcher_own_files.h"

#include "launcher/update/verified_record.h"
#include "platform/text/text.h"

std::set<std::string> LauncherOwnNames(const std::string& launcherFileName) {
    const std::string launcher = plat::AsciiLower(launcherFileName);
    // The copy that replaces the launcher: "Launcher.tmp.exe" beside "Launcher.exe".
    const size_t dot = launcher.rfind('.');
    const std::string copy = dot == std::string::npos
                                 ? launcher + ".tmp"
                                 : launcher.substr(0, dot) + ".tmp" + launcher.substr(dot);
    return {launcher,     copy,         "guest.dat",          "cud.dat",     "update.xml",
            "addpkg.dat", "silent.dat", "applist.dat",        "changes.dat", "crc.txt",
            "tmp",        "logs",       kInstallLockFileName, "rename.dat",  kVerifiedFileName};
}

bool IsLauncherOwnPath(const std::string& relativePath, const std::set<std::string>& ownNames) {
    const size_t separator = relativePath.find_first_of("\\/");
    return ownNames.contains(plat::AsciiLower(relativePath.substr(0, separator)));
}
