/*
 * Translates between the CUD XML vocabulary and the CUDFace and CUDState records, working on
 * tinyxml2 elements the caller has already parsed. ReadFace picks one Face and reads its URL
 * lists, ReadReplacements appends from/to pairs, and ReadPersistedState overwrites only the values
 * the element holds. FilterListMatches decides which of several received LoginURLs lists fits the
 * stored location. WriteCudXml builds a fresh document from the records and prints it as text, so
 * state fields it does not write cannot come back through ReadPersistedState.
 */
#include "launcher/urls/cud_xml.h"

#include <tinyxml2.h>

#include <algorithm>

#include "platform/text/text.h"

namespace {

// Filter lists longer than this are cut back to the whole items that fit within it before
// matching.
constexpr size_t kMaxFilterLength = 255;
// Each server of a list gets its tries and each data-update URL a pass over all the servers, so a
// list of thousands (or of one server named thousands of times) would keep a failing run going for
// days: a list names a few servers, each once.
constexpr size_t kMaxUrlsPerList = 16;

// Fills out with the non-empty URL texts, dropping repeats and stopping at kMaxUrlsPerList; a null
// list leaves out empty, so a Face without the list reads as having none.
void ReadUrlList(const tinyxml2::XMLElement* list, std::vector<std::string>& out) {
    out.clear();
    if (!list)
        return;
    for (const tinyxml2::XMLElement* url = list->FirstChildElement("URL");
         url && out.size() < kMaxUrlsPerList; url = url->NextSiblingElement()) {
        const char* text = url->GetText();
        // GetText is null for an element without text or whose first child is an element; such
        // entries and duplicates are skipped and do not count toward the limit.
        if (text && *text && std::find(out.begin(), out.end(), text) == out.end())
            out.emplace_back(text);
    }
}

// Both attributes must accept the location; a missing or empty attribute accepts any value.
bool LocationQualifies(const tinyxml2::XMLElement& list, const CUDLocation& location) {
    return FilterListMatches(list.Attribute("country"), location.country) &&
           FilterListMatches(list.Attribute("city"), location.city);
}

// Strips spaces, tabs and line breaks at both ends, so ' Berlin ' gives 'Berlin'; all-blank text
// gives an empty string.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// An empty list writes no element at all, and reads back as an empty list.
void AddUrlList(tinyxml2::XMLElement& face, const char* name,
                const std::vector<std::string>& urls) {
    if (urls.empty())
        return;
    tinyxml2::XMLElement* list = face.InsertNewChildElement(name);
    for (const std::string& url : urls)
        list->InsertNewChildElement("URL")->SetText(url.c_str());
}

}  // namespace

bool FilterListMatches(const char* filterList, const std::string& value) {
    if (!filterList || !*filterList)
        return true;
    std::string filter(filterList);
    if (filter.size() > kMaxFilterLength) {
        // Keep whole items only: an item cut in two could match a value it never named.
        const size_t lastComma = filter.rfind(',', kMaxFilterLength);
        // rfind from index 255 finds the last comma at or before it and keeps only what comes
        // before; with no comma there the filter becomes empty and, in the loop below, matches
        // nothing.
        filter.resize(lastComma == std::string::npos ? 0 : lastComma);
    }
    // Example: filter 'DE, fr ,,at' and value ' FR' give wanted 'fr'; the items read as 'de',
    // 'fr', '' and 'at', and the second matches.
    const std::string wanted = plat::AsciiLower(Trim(value));
    size_t start = 0;
    // The <= lets the text after the last comma, or the whole filter when it has none, be read as
    // the final item.
    while (start <= filter.size()) {
        size_t comma = filter.find(',', start);
        if (comma == std::string::npos)
            comma = filter.size();
        // An empty item (",," or a trailing comma) names no place.
        const std::string item = plat::AsciiLower(Trim(filter.substr(start, comma - start)));
        if (!item.empty() && item == wanted)
            return true;
        start = comma + 1;
    }
    return false;
}

bool ReadFace(const tinyxml2::XMLElement* root, const std::string* wantedId,
              const CUDLocation* location, CUDFace& face) {
    if (!root)
        return false;
    const tinyxml2::XMLElement* first = root->FirstChildElement("Face");
    if (!first)
        return false;
    const tinyxml2::XMLElement* matched = nullptr;
    // An empty wanted id matches no Face, not even one whose id is empty.
    if (wantedId) {
        if (wantedId->empty())
            return false;
        for (const tinyxml2::XMLElement* element = first; element;
             element = element->NextSiblingElement()) {
            const char* id = element->Attribute("id");
            if (!id)
                break;
            if (*wantedId == id) {
                matched = element;
                break;
            }
        }
    } else if (first->Attribute("id")) {
        matched = first;
    }
    if (!matched)
        return false;

    face.id = matched->Attribute("id");
    // QueryBoolAttribute leaves the flag as it was when the attribute is absent or not a boolean.
    first->QueryBoolAttribute("askLoginURL", &face.askLoginURL);
    const tinyxml2::XMLElement* logins = matched->FirstChildElement("LoginURLs");
    if (location) {
        // Received documents may offer one LoginURLs list per region; take the first that fits.
        while (logins && !LocationQualifies(*logins, *location)) {
            logins = logins->NextSiblingElement("LoginURLs");
        }
    }
    ReadUrlList(logins, face.LoginURLs);
    ReadUrlList(matched->FirstChildElement("DataUpdateURLs"), face.DataUpdateURLs);
    return true;
}

// Pairs are appended, so repeated calls accumulate them unless the caller clears the list first. A
// missing to becomes an empty target, which the selector's ApplyReplacements treats as removal.
void ReadReplacements(const tinyxml2::XMLElement* root, CUDState& state) {
    const tinyxml2::XMLElement* replace = root ? root->FirstChildElement("ReplaceURLs") : nullptr;
    replace = replace ? replace->FirstChildElement("Replace") : nullptr;
    for (; replace; replace = replace->NextSiblingElement()) {
        const char* from = replace->Attribute("from");
        const char* to = replace->Attribute("to");
        if (!from || !*from)
            continue;
        std::string target = to ? to : "";
        // A pair mapping a URL to itself would change nothing and is not kept.
        if (target == from)
            continue;
        state.replacements.emplace_back(from, std::move(target));
    }
}

void ReadPersistedState(const tinyxml2::XMLElement* root, CUDState& state) {
    if (!root)
        return;
    // Each attribute is taken on its own: a Location with only a country keeps the previous city.
    if (const tinyxml2::XMLElement* location = root->FirstChildElement("Location")) {
        if (const char* country = location->Attribute("country"))
            state.country = country;
        if (const char* city = location->Attribute("city"))
            state.city = city;
    }
    // An empty element counts as absent, so a stored URL is not replaced by an empty one.
    for (auto [name, target] : {std::pair{"SelectedURL", &state.SelectedURL},
                                std::pair{"LastKnownGoodURL", &state.LastKnownGoodURL}}) {
        const tinyxml2::XMLElement* element = root->FirstChildElement(name);
        const char* text = element ? element->GetText() : nullptr;
        if (text && *text)
            *target = text;
    }
}

// Only Location, SelectedURL and LastKnownGoodURL of the state are written; replacements,
// selectedUpdateURL and customURL do not reach the text. Location is always written, with the
// 'N/A' defaults when nothing is known.
bool WriteCudXml(const CUDFace& face, const CUDState& state, std::string& out) {
    if (face.id.empty())
        return false;
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("ClientUpdateData");
    document.InsertEndChild(root);
    tinyxml2::XMLElement* faceElement = root->InsertNewChildElement("Face");
    faceElement->SetAttribute("id", face.id.c_str());
    if (face.askLoginURL)
        faceElement->SetAttribute("askLoginURL", "true");
    AddUrlList(*faceElement, "LoginURLs", face.LoginURLs);
    AddUrlList(*faceElement, "DataUpdateURLs", face.DataUpdateURLs);
    tinyxml2::XMLElement* location = root->InsertNewChildElement("Location");
    location->SetAttribute("country", state.country.c_str());
    location->SetAttribute("city", state.city.c_str());
    if (!state.SelectedURL.empty()) {
        root->InsertNewChildElement("SelectedURL")->SetText(state.SelectedURL.c_str());
    }
    if (!state.LastKnownGoodURL.empty()) {
        root->InsertNewChildElement("LastKnownGoodURL")->SetText(state.LastKnownGoodURL.c_str());
    }
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // CStrSize counts the terminating null, so one is taken off; a size of zero or less gives an
    // empty text.
    out.assign(printer.CStr(), size_t(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
    return true;
}
