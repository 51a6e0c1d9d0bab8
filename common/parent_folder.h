#pragma once
// The folder that holds a path and the path's last name.
#include <string>

// "/a/b/c" -> "/a/b" and "c"; false for "/" or a path without a name.
bool SplitParent(const std::string& path, std::string& parent, std::string& name);
