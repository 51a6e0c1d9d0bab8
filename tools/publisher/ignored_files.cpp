#include "tools/publisher/ignored_files.h"

#include <algorithm>
#include <cctype>

#include "launcher/update/manifest_ignores.h"
#include "launcher/update/manifest_records.h"

bool IgnoredGameFiles(const std::vector<std::string>& ignores,
                      const std::vector<std::string>& paths, std::vector<std::string>& covered,
                      std::string& error) {
    UpdateManifest manifest;
    for (const std::string& entry : ignores) {
        std::string why;
        if (!AddIgnoreValue(entry, manifest, why)) {
            error = "--ignore " + entry + ": " + why;
            return false;
        }
    }
    for (const std::string& original : paths) {
        std::string path = original;
        std::replace(path.begin(), path.end(), '/', '\\');
        std::transform(path.begin(), path.end(), path.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (IsIgnoredPath(path, manifest.exactIgnores, manifest.patternIgnores))
            covered.push_back(original);
    }
    return true;
}
