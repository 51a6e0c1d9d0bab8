/*
 * Builds the language list from the configuration's common/languages/enable elements and loads
 * each entry's string table from the archive as it goes. Element position serves as the table
 * index, so the n-th enable element maps to the n-th appended table. A failure stops the build at
 * once, and the entries and tables added so far stay.
 */
#include "launcher/config/language_list.h"

#include <tinyxml2.h>

#include <memory>

#include "common/archive/read_stream.h"
#include "launcher/config/language_table.h"
#include "skin/archive_helper.h"

namespace {

bool LoadLanguage(const CArchiveHelperRar& archive, const LanguageEntry& entry,
                  CLauncherLangTable& table) {
    std::vector<uint8_t> bytes;
    // The memory stream takes an int32_t size, so files over INT32_MAX bytes are refused before
    // the narrowing cast.
    if (!archive.GetFile(entry.file, bytes) || bytes.size() > size_t(INT32_MAX))
        return false;
    auto stream = std::make_unique<CSimpleMemReadStream>(bytes.data(), int32_t(bytes.size()));
    auto language = std::make_unique<CLauncherLang>(std::move(stream), entry.longName, entry.code,
                                                    entry.locale, entry.id);
    if (!language->Load())
        return false;
    // Append still refuses a table whose entry count differs from the first language's.
    return table.Append(std::move(language));
}

// An attribute that is present but empty passes; only a missing one fails.
bool ReadRequiredText(const tinyxml2::XMLElement& element, const char* name, std::string& out) {
    const char* value = element.Attribute(name);
    if (!value)
        return false;
    out = value;
    return true;
}

}  // namespace

int32_t CLanguageList::Find(const std::string& code) const {
    auto found = indexByCode.find(code);
    return found == indexByCode.end() ? -1 : found->second;
}

bool BuildLanguageList(const tinyxml2::XMLElement* configRoot, const CArchiveHelperRar& archive,
                       CLanguageList& list, CLauncherLangTable& table) {
    const tinyxml2::XMLElement* common =
        configRoot ? configRoot->FirstChildElement("common") : nullptr;
    const tinyxml2::XMLElement* languages =
        common ? common->FirstChildElement("languages") : nullptr;
    if (!languages)
        return false;

    list.indexByCode.clear();
    list.entries.clear();
    int32_t tableIndex = 0;
    for (const tinyxml2::XMLElement* element = languages->FirstChildElement("enable"); element;
         element = element->NextSiblingElement("enable"), ++tableIndex) {
        LanguageEntry entry;
        entry.tableIndex = tableIndex;
        if (!ReadRequiredText(*element, "lang", entry.code) ||
            !ReadRequiredText(*element, "file", entry.file) ||
            !ReadRequiredText(*element, "long", entry.longName) ||
            !ReadRequiredText(*element, "locale", entry.locale) ||
            element->QueryIntAttribute("id", &entry.id) != tinyxml2::XML_SUCCESS ||
            element->QueryIntAttribute("icon", &entry.icon) != tinyxml2::XML_SUCCESS) {
            return false;
        }
        // font is optional: missing, malformed or negative values all become 0.
        if (element->QueryIntAttribute("font", &entry.font) != tinyxml2::XML_SUCCESS ||
            entry.font < 0) {
            entry.font = 0;
        }
        // A repeated code overwrites the earlier mapping, but both entries are kept and both
        // tables are loaded.
        list.indexByCode[entry.code] = tableIndex;
        if (list.defaultCode.empty())
            list.defaultCode = entry.code;
        list.entries.push_back(entry);
        if (!LoadLanguage(archive, entry, table))
            return false;
    }
    // With no enable element at all the map stays empty and the build fails.
    return !list.indexByCode.empty();
}
