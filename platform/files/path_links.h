#pragma once
// Walking an absolute path one name at a time without following links, for a caller that may act
// on a folder only when no name on its way leads somewhere else. The walk proves the state at the
// moment it looks: whoever then creates, changes or deletes must still refuse links itself.
#include <string>

namespace plat {

enum class PathWalkOutcome {
    NoLink,      // every name that exists is a real folder (the names after them do not exist yet)
    Link,        // a name on the way is a symbolic link
    NotFolder,   // a name on the way is something other than a folder
    Unreadable,  // a name could not be examined, or the path is not absolute and plain
};

struct PathWalk {
    PathWalkOutcome outcome = PathWalkOutcome::NoLink;
    // The path up to and including the name the walk stopped at (NoLink: the last existing one).
    std::string at;
    bool exists = false;  // NoLink: the whole path exists
    int systemError = 0;  // Unreadable: the system error code
};

// The path must be absolute, without "." or ".." names; empty names (doubled slashes) are skipped.
PathWalk WalkPathWithoutLinks(const std::string& absolutePath);

}  // namespace plat
