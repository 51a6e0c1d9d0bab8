#include "launcher/install/client_prerequisites.h"

#include <algorithm>

#include "launcher/install/library_packages.h"
#include "platform/installed_packages.h"

namespace {

std::string Joined(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty())
            text += separator;
        text += item;
    }
    return text;
}

// The names come from the game's files: whatever they hold, they stay one short line of text.
std::string Printable(const std::string& name) {
    constexpr size_t kLongest = 120;
    std::string text;
    for (char c : name.substr(0, kLongest)) {
        const auto byte = static_cast<unsigned char>(c);
        text += byte < 0x20 || byte == 0x7f ? '?' : c;
    }
    if (name.size() > kLongest)
        text += "...";
    return text;
}

// The player reads a handful of names; the log gets them all.
constexpr size_t kNamesShown = 8;

std::string Listed(const std::vector<std::string>& items) {
    if (items.size() <= kNamesShown)
        return Joined(items, ", ");
    const std::vector<std::string> shown(items.begin(), items.begin() + kNamesShown);
    return Joined(shown, ", ") + " and " + std::to_string(items.size() - kNamesShown) + " more";
}

void AddOnce(std::vector<std::string>& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

}  // namespace

ClientPrerequisites CheckClientPrerequisites(const std::filesystem::path& program,
                                             const std::filesystem::path& workingFolder,
                                             const std::vector<std::string>& packages,
                                             const std::string& fullName) {
    return CheckClientPrerequisites(program, plat::MachineLibrarySearch(workingFolder), packages,
                                    fullName);
}

ClientPrerequisites CheckClientPrerequisites(const std::filesystem::path& program,
                                             const plat::LibrarySearch& search,
                                             const std::vector<std::string>& packages,
                                             const std::string& fullName) {
    ClientPrerequisites result;
    std::vector<std::string> log;
    std::vector<std::string> missingLibraries;
    std::vector<std::string> toInstall;

    const plat::LibraryCheck libraries = plat::CheckProgramLibraries(program, search);
    switch (libraries.status) {
        case plat::LibraryCheckStatus::NotElf:
            log.push_back(
                "Checking the client's libraries... not an ELF program (a script): its "
                "interpreter's business, not checked");
            break;
        case plat::LibraryCheckStatus::Unreadable:
            log.push_back("Checking the client's libraries... the program cannot be read (" +
                          Printable(libraries.error) + "), not checked");
            break;
        case plat::LibraryCheckStatus::Malformed:
            log.push_back("Checking the client's libraries... the program is a damaged ELF file (" +
                          libraries.error + "), not checked");
            break;
        case plat::LibraryCheckStatus::Checked: {
            const bool x86 = libraries.machine == plat::kElfMachineX86 ||
                             libraries.machine == plat::kElfMachineX86_64;
            const std::string programName = program.filename().string();
            for (const plat::MissingLibrary& missing : libraries.missing) {
                std::string item = Printable(missing.name);
                if (missing.neededBy != programName)
                    item += " (needed by " + Printable(missing.neededBy) + ")";
                missingLibraries.push_back(item);
                if (std::optional<std::string> package =
                        DebianPackageForLibrary(missing.name, libraries.is64Bit, x86)) {
                    AddOnce(toInstall, *package);
                }
            }
            if (missingLibraries.empty()) {
                log.push_back("Checking the client's libraries... OK (" +
                              std::to_string(libraries.librariesFound) + " found)");
            } else {
                log.push_back("Checking the client's libraries... missing: " +
                              Joined(missingLibraries, ", "));
            }
            if (libraries.truncated) {
                log.push_back("  .. the check stopped after " +
                              std::to_string(libraries.librariesFound) +
                              " libraries: those beyond were not looked at");
            }
            break;
        }
    }

    std::vector<std::string> missingPackages;
    if (!packages.empty()) {
        const plat::PackageQuery query = plat::QueryInstalledPackages(packages);
        switch (query.database) {
            case plat::PackageDatabase::Read:
                missingPackages = query.notInstalled;
                log.push_back(missingPackages.empty()
                                  ? "Checking the client's packages... OK"
                                  : "Checking the client's packages... not installed: " +
                                        Joined(missingPackages, ", "));
                for (const std::string& package : missingPackages)
                    AddOnce(toInstall, package);
                break;
            case plat::PackageDatabase::Missing:
                log.push_back(
                    "Checking the client's packages... this system keeps no dpkg database: not "
                    "checked");
                break;
            case plat::PackageDatabase::TooLarge:
            case plat::PackageDatabase::Unreadable:
                log.push_back(
                    "Checking the client's packages... the dpkg database cannot be read: not "
                    "checked");
                break;
        }
    }

    result.logLines = std::move(log);
    if (missingLibraries.empty() && missingPackages.empty())
        return result;

    result.ready = false;
    std::vector<std::string> parts;
    if (missingLibraries.size() == 1)
        parts.push_back("the library " + missingLibraries[0] + " is missing");
    else if (!missingLibraries.empty())
        parts.push_back("the libraries " + Listed(missingLibraries) + " are missing");
    if (missingPackages.size() == 1)
        parts.push_back("the package " + missingPackages[0] + " is not installed");
    else if (!missingPackages.empty())
        parts.push_back("the packages " + Listed(missingPackages) + " are not installed");
    result.problem = fullName + " cannot start on this system: " + Joined(parts, "; ");
    if (!toInstall.empty()) {
        result.problem += std::string(" (Debian package") + (toInstall.size() > 1 ? "s " : " ") +
                          Joined(toInstall, ", ") + ": as root, apt-get install " +
                          Joined(toInstall, " ") + ")";
    }
    return result;
}
