#pragma once
// The values of the IGNORE list of an update manifest.
#include <set>
#include <string>

#include "launcher/update/manifest_records.h"

// Enters one IGNORE value: "*\" followed by at least one character is a name pattern (a plain
// name, or "*." and an extension), anything else a relative path, a folder when it ends in "\".
// Both are stored lower-cased. False with the reason for an empty value or an unsafe path.
bool AddIgnoreValue(const std::string& value, UpdateManifest& manifest, std::string& why);

// Whether a lower-cased relative path ("\" separators) is ignored: the path itself or one of its
// folders is an exact ignore, or its name, or "*." with its extension, is a pattern.
bool IsIgnoredPath(const std::string& path, const std::set<std::string>& exactIgnores,
                   const std::set<std::string>& patternIgnores);
