#pragma once
// Editing one file of the working folder: reached without a link, read whole within its bound,
// edited in memory and put back by an atomic replacement that keeps its permission bits.
#include <string>
#include <vector>

#include "tools/stream-editor/script.h"

namespace sed {

// The names of a path relative to the working folder ("/" and "\" both separate; "." names are
// dropped). false with `error` for an empty, absolute or over-long path, or one with "..".
bool SplitRelativePath(const std::string& path, std::vector<std::string>& names,
                       std::string& error);

// Applies the script to the file. An unchanged file is not rewritten. false with `error` when
// the file is refused (a link on its way or at its name, not a regular file, other hard links,
// too large, binary) or cannot be read or replaced.
bool EditFile(const std::string& path, const Script& script, std::string& error);

}  // namespace sed
