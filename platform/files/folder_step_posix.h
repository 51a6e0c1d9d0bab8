#pragma once
// One level of a path walked from an open folder: shared by every walk that must not follow links.
#include <filesystem>
#include <string>
#include <vector>

namespace plat {

// The folder `name` inside the open folder `parent`, opened without following a link at the name
// and made first when it is missing: its descriptor, or -1 with errno set and `cannotMake` telling
// whether the making failed (otherwise a link, a file or anything else at the name is no folder).
int OpenOrMakeFolderAt(int parent, const char* name, bool& cannotMake);

// The folder names of `relative` in order, "." and empty parts left out; false with `error` at a
// ".." (a walk never leaves `root`).
bool FolderNamesBelow(const std::filesystem::path& root, const std::filesystem::path& relative,
                      std::vector<std::string>& names, std::string& error);

// The words for a failed step at `shown` (the path as far as the walk got).
std::string FolderStepError(const std::filesystem::path& shown, int error, bool cannotMake);

}  // namespace plat
