#pragma once
// Which published files the manifest's IGNORE entries cover, matched as the launcher matches them.
#include <string>
#include <vector>

// The paths ("/" separators, as scanned) that an entry covers; false with the reason for an
// entry the launcher would refuse.
bool IgnoredGameFiles(const std::vector<std::string>& ignores,
                      const std::vector<std::string>& paths, std::vector<std::string>& covered,
                      std::string& error);
