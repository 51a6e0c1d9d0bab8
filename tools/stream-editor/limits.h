#pragma once
// The bounds of one run: every input the editor takes is limited, so that a script or a file can
// make it neither hold nor loop without end.
#include <cstddef>

namespace sed {

inline constexpr size_t kMaxFiles = 64;
inline constexpr size_t kMaxPathBytes = 1024;
inline constexpr size_t kMaxScriptBytes = 16 * 1024;
inline constexpr size_t kMaxCommands = 256;
inline constexpr size_t kMaxPatternBytes = 1024;
inline constexpr size_t kMaxReplacementBytes = 4096;
inline constexpr unsigned kMaxOccurrence = 65535;
// A file is read whole; what an edit makes of it is bounded too.
inline constexpr size_t kMaxFileBytes = 4 * 1024 * 1024;
inline constexpr size_t kMaxResultBytes = 8 * 1024 * 1024;
// The regular-expression matcher recurses once per character of a line, so lines that a regular
// expression is run on are kept short enough for the stack.
inline constexpr size_t kMaxRegexLineBytes = 2 * 1024;

}  // namespace sed
