#pragma once
// Checks of the names a record from the launcher may carry besides the install folder: a link or
// process name is one name inside a folder, a program is a relative name below the install
// folder. A name that fails could lead the root side out of the folder it works in.
#include <string>
#include <vector>

enum class NameProblem {
    None,
    Empty,
    DotName,           // "." or "..": the folder itself or its parent
    Separator,         // "/" or "\" in what must be a single name
    ControlCharacter,  // a line break or other control character (would split .desktop lines)
    NotRelative,       // a name below a folder that starts at the root
    OutsideFolder,     // a full path that does not lie below the folder
};

// One name in a folder (UTF-8): a link's name, a process's name, the launcher's file name.
NameProblem CheckSingleName(const std::string& name);
// A name below a folder, its parts separated by "/" or "\" (names from the system's own files use
// "\"); every part must be a single name.
NameProblem CheckRelativeName(const std::string& name);
// A full path that must name something below folder (given in normal form): folder, "/", then a
// relative name.
NameProblem CheckPathInsideFolder(const std::string& path, const std::string& folder);

// The parts of a path between the given separators, empty parts included ("a//b" has three).
std::vector<std::string> PathParts(const std::string& path, const char* separators);

// True when path is folder itself or lies below it, compared as text ("/opt/a2" is not below
// "/opt/a"); both in normal form.
bool IsSameOrBelow(const std::string& path, const std::string& folder);

// "the link name "a/b" holds a path separator", with what naming the kind of name.
std::string DescribeNameProblem(NameProblem problem, const std::string& what,
                                const std::string& name);
