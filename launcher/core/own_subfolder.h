#pragma once
// Removal of the launcher's own working folders ("tmp", "ext") inside the install folder.
#include <string>

// Removes `name` below `installFolder` with its content when it is a real folder there; a link
// of that name is removed as a link, never followed. False when something stayed.
bool RemoveOwnSubfolder(const std::string& installFolder, const std::string& name);
