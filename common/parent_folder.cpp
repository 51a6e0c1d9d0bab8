/*
 * Splits a path at its last slash.
 */
#include "common/parent_folder.h"

bool SplitParent(const std::string& path, std::string& parent, std::string& name) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 >= path.size())
        return false;
    // A name directly below the root keeps "/" as its parent: "/c" gives "/" and "c".
    parent = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
    return true;
}
