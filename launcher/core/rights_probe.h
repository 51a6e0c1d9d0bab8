#pragma once
// Whether the launcher may write into a folder: a probe file is created there and deleted again.
#include <string>

// true when "<folder>/$test.bat" could be created (it is deleted again at once). Whatever held
// that name before (a leftover file or a link) is removed first; a link's target is never
// touched, not even when the name is swapped for a link while the probe runs.
bool ProbeFolderWritable(const std::string& folder);
