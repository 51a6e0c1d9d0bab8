#pragma once
// Whether the installed client can start on this system: the shared libraries its program needs
// and the packages the configuration names. Nothing is run and nothing is installed: when
// something is missing the player is told what, and which package brings it when that is known.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process/program_libraries.h"

struct ClientPrerequisites {
    // False only when something is known to be missing; a program that cannot be checked (a
    // script, a file the check cannot read) is left to the system to start.
    bool ready = true;
    // For the player, when not ready: "<full name> cannot start on this system: ...".
    std::string problem;
    std::vector<std::string> logLines;
};

// The check with the machine's own library search, the client starting in workingFolder.
ClientPrerequisites CheckClientPrerequisites(const std::filesystem::path& program,
                                             const std::filesystem::path& workingFolder,
                                             const std::vector<std::string>& packages,
                                             const std::string& fullName);
// The same with a given library search.
ClientPrerequisites CheckClientPrerequisites(const std::filesystem::path& program,
                                             const plat::LibrarySearch& search,
                                             const std::vector<std::string>& packages,
                                             const std::string& fullName);
