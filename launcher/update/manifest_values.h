#pragma once
// Checks of single values taken from an update manifest: relative paths and unsigned numbers.
// Each gives the reason in words when it refuses a value.
#include <cstdint>
#include <string>

// A path relative to the install folder (or to the update path), separators "\" or "/". Refused:
// empty, absolute (leading separator), a drive letter, an empty, "." or ".." component, a control
// character. The accepted form has "\" separators; with folderMark a trailing "\" is kept (a
// folder), otherwise it is refused as an empty component.
bool NormaliseManifestPath(const std::string& text, bool folderMark, std::string& normalised,
                           std::string& why);

// Digits only, at least one, no sign or blanks, value at most max (never wrapped).
bool ParseManifestUnsigned(const std::string& text, uint64_t max, uint64_t& value,
                           std::string& why);

// A text that becomes part of a file name (the launcher's version names its part file): refused
// when it holds a separator ("\" or "/") or a control character.
bool CheckManifestNamePart(const std::string& text, std::string& why);
