#pragma once
// The configured languages ("common/languages" of the launcher configuration) and the building of
// the string tables from the resource archive.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tinyxml2 {
class XMLElement;
}
class CArchiveHelperRar;
class CLauncherLangTable;

struct LanguageEntry {
    std::string code;      // "lang"
    std::string longName;  // "long", shown in the language combo box
    std::string file;      // "file", the string table in the resource archive
    std::string locale;    // "locale", may be empty
    int32_t id = 0;
    int32_t icon = 0;
    int32_t font = 0;  // never negative
    int32_t tableIndex = 0;
};

struct CLanguageList {
    std::vector<LanguageEntry> entries;
    // Language code -> entry index; a later entry with the same code wins.
    std::map<std::string, int32_t> indexByCode;
    std::string defaultCode;  // code of the first entry
    std::string currentCode;

    // Entry index of a code, or -1.
    int32_t Find(const std::string& code) const;
};

// Reads the "enable" elements below "common/languages" of the configuration root and loads each
// string table from the archive into `table` (which should be empty). Any missing attribute,
// missing or damaged table, or tables of different sizes fail the whole list.
bool BuildLanguageList(const tinyxml2::XMLElement* configRoot, const CArchiveHelperRar& archive,
                       CLanguageList& list, CLauncherLangTable& table);
