#pragma once
// The external applications that an update brings (entries of the extra-package list that carry
// a program), started once the update is done.
#include <string>
#include <vector>

class CLogImplW;

struct ExternalProgram {
    std::string relativePath;  // below the install folder, "\" or "/" between folders
    std::string parameters;    // split like a command line
    bool toRun = false;
    bool started = false;
};

// Starts each entry marked to run, as an argument vector and never through a shell, with the
// install folder as its working folder. A path that leaves the folder or passes through a link
// is refused, a missing one skipped; each is logged and the others still start.
void RunExternalApplications(const std::wstring& installFolder,
                             std::vector<ExternalProgram>& applications, CLogImplW* log);
