#include "launcher/update/manifest_ignores.h"

#include "launcher/update/manifest_values.h"
#include "platform/text/text.h"

bool AddIgnoreValue(const std::string& value, UpdateManifest& manifest, std::string& why) {
    if (value.empty()) {
        why = "the file attribute is missing or empty";
        return false;
    }
    // A pattern only ever matches a name inside the install folder, so it needs no path check.
    if (value.size() > 2 && value[0] == '*' && value[1] == '\\') {
        manifest.patternIgnores.insert(plat::AsciiLower(value.substr(2)));
        return true;
    }
    std::string path;
    if (!NormaliseManifestPath(value, true, path, why))
        return false;
    manifest.exactIgnores.insert(plat::AsciiLower(path));
    return true;
}

bool IsIgnoredPath(const std::string& path, const std::set<std::string>& exactIgnores,
                   const std::set<std::string>& patternIgnores) {
    if (exactIgnores.contains(path))
        return true;
    for (size_t slash = path.find('\\'); slash != std::string::npos;
         slash = path.find('\\', slash + 1))
        if (exactIgnores.contains(path.substr(0, slash + 1)))
            return true;
    const std::string name = path.substr(path.rfind('\\') + 1);
    const size_t dot = name.rfind('.');
    return patternIgnores.contains(name) || (dot != std::string::npos && dot + 1 < name.size() &&
                                             patternIgnores.contains("*." + name.substr(dot + 1)));
}
