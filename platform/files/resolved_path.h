#pragma once
// A path with every link on its way followed, for naming what a path really leads to: two
// spellings of one folder, one of them through a link, resolve to the same text.
#include <string>

namespace plat {

// The path with its existing part resolved (links followed, "." and ".." removed) and the rest
// appended as written; the lexically normal path when nothing of it can be resolved.
std::string ResolvedPath(const std::string& path);

}  // namespace plat
