/*
 * Checks an ACTIONS XML fragment before publication. ReadActionsFile reads the file up to a size
 * limit and passes its text to CheckActionsFragment. CheckActionsFragment parses the text with
 * tinyxml2, walks the child elements of ACTIONS in order and hands each one to CheckAction.
 * CheckAction looks up the element's allowed attributes in Kinds(), then checks ids, version
 * bounds and path names with the manifest's own parsers and the launcher's own-file lists. The id
 * set and the SETLONGNAME flag are shared across the whole walk. The first problem found ends the
 * check with one error line.
 */
#include "tools/publisher/actions_fragment.h"

#include <tinyxml2.h>

#include <map>
#include <set>

#include "common/buffer.h"
#include "common/file.h"
#include "launcher/update/launcher_own_files.h"
#include "launcher/update/manifest_values.h"
#include "launcher/update/post_update_actions.h"

namespace {

// Required attributes must be present and non-empty. Optional ones may appear. Any other
// attribute, apart from id, verStart and verEnd, which every kind accepts, is refused.
struct KindRules {
    std::set<std::string> required;
    std::set<std::string> optional;
};

// The table is built once, on the first call. RENAME needs name and may have toname, SETSTR needs
// cmd, and SETLONGNAME needs all four of its names.
const std::map<std::string, KindRules>& Kinds() {
    static const std::map<std::string, KindRules> kinds = {
        {"RENAME", {{"name"}, {"toname"}}},
        {"SETSTR", {{"cmd"}, {}}},
        {"SETLONGNAME",
         {{"oldlongname", "newlongname", "oldshortname", "newshortname"},
          {"oldiconname", "oldregpath"}}},
    };
    return kinds;
}

// Up to four decimal numbers of 32 bits separated by single dots.
bool IsDottedVersion(const std::string& text) {
    // For "2.5.1", the pieces are "2", "5" and "1". The last search finds no dot, so the rest of
    // the text is the final piece and the result is true. Empty pieces, as in "2..1" or a trailing
    // dot, go to ParseManifestUnsigned like any other piece.
    size_t pieces = 0;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        const std::string piece =
            text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        uint64_t value = 0;
        std::string why;
        // The count is increased before parsing, so a fifth piece fails before its value is read.
        if (++pieces > 4 || !ParseManifestUnsigned(piece, UINT32_MAX, value, why))
            return false;
        if (dot == std::string::npos)
            return true;
        start = dot + 1;
    }
}

// The name is normalised first. The length limits and the launcher's own files are then checked on
// the normalised form, so different spellings of one path are judged alike.
bool CheckName(const std::string& where, const std::string& text, bool folderMark,
               std::string& error) {
    std::string normalised;
    std::string why;
    if (!NormaliseManifestPath(text, folderMark, normalised, why)) {
        error = where + ": \"" + text + "\" is refused: " + why;
        return false;
    }
    if (ActionNameTooLong(normalised)) {
        error = where + ": \"" + text + "\" holds more than " +
                std::to_string(kMaxActionPathNames) + " names or " +
                std::to_string(kMaxActionPathBytes) + " bytes";
        return false;
    }
    if (IsLauncherOwnPath(normalised, LauncherOwnNames(kInstalledLauncherName))) {
        error = where + ": \"" + text + "\" is one of the launcher's own files";
        return false;
    }
    return true;
}

bool CheckAction(const tinyxml2::XMLElement* action, size_t index, std::set<uint64_t>& ids,
                 std::string& error) {
    const std::string kind = action->Name();
    // index counts from 1, as the caller numbers the elements.
    const std::string where = "--actions: " + kind + " (element " + std::to_string(index) + ")";
    const auto rules = Kinds().find(kind);
    if (rules == Kinds().end()) {
        error = "--actions: element " + std::to_string(index) + " is <" + kind +
                ">; only RENAME, SETSTR and SETLONGNAME are known";
        return false;
    }
    if (action->FirstChildElement()) {
        error = where + " holds an element; actions are empty elements";
        return false;
    }
    std::map<std::string, std::string> values;
    for (const tinyxml2::XMLAttribute* a = action->FirstAttribute(); a; a = a->Next()) {
        const std::string name = a->Name();
        if (name != "id" && name != "verStart" && name != "verEnd" &&
            !rules->second.required.contains(name) && !rules->second.optional.contains(name)) {
            error = where + " has an unknown attribute \"" + name + "\"";
            return false;
        }
        values[name] = a->Value();
    }
    for (const std::string& name : rules->second.required) {
        // values[name] inserts an empty string for a missing attribute, so a missing attribute and
        // an empty one are refused alike.
        if (values[name].empty()) {
            error = where + " needs a non-empty \"" + name + "\"";
            return false;
        }
    }
    if (values.contains("id")) {
        uint64_t id = 0;
        std::string why;
        if (!ParseManifestUnsigned(values["id"], UINT32_MAX, id, why)) {
            error = where + ": id \"" + values["id"] + "\" is refused: " + why;
            return false;
        }
        // Id 0 may appear any number of times. Any other id must be unique across the whole
        // fragment, because ids is shared by every call.
        if (id != 0 && !ids.insert(id).second) {
            error = where + ": id " + std::to_string(id) + " is used twice";
            return false;
        }
    }
    // Each bound is checked only when it is present.
    for (const char* bound : {"verStart", "verEnd"}) {
        if (values.contains(bound) && !IsDottedVersion(values[bound])) {
            error = where + ": " + bound + " \"" + values[bound] +
                    "\" is not a dotted version such as 2.5.1";
            return false;
        }
    }
    if (kind == "RENAME") {
        const std::string& name = values["name"];
        // name is known to be non-empty from the required check. It is always normalised with the
        // folder mark, while toname gets the mark only when name ends in "\\" or "/".
        const bool folder = name.back() == '\\' || name.back() == '/';
        if (!CheckName(where, name, true, error) ||
            (!values["toname"].empty() && !CheckName(where, values["toname"], folder, error)))
            return false;
    }
    if (kind == "SETSTR") {
        // LauncherOwnEditorOperand gives the matched own-file name, or an empty string when the
        // command touches none.
        const std::string own = LauncherOwnEditorOperand(values["cmd"]);
        if (!own.empty()) {
            error = where + ": \"" + own + "\" is one of the launcher's own files";
            return false;
        }
    }
    // For example, oldshortname "abc" and newshortname "abc" with no oldregpath are refused. If
    // the short names differ, oldregpath may be left out.
    if (kind == "SETLONGNAME" && values["oldregpath"].empty() &&
        values["oldshortname"] == values["newshortname"]) {
        error = where + " needs \"oldregpath\" when the short name stays the same";
        return false;
    }
    return true;
}

}  // namespace

bool CheckActionsFragment(const std::string& text, std::string& error) {
    tinyxml2::XMLDocument document;
    // The explicit length bounds parsing to the string's size.
    if (document.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS) {
        error = "--actions: not well-formed XML: " + std::string(document.ErrorStr());
        return false;
    }
    const tinyxml2::XMLElement* root = document.RootElement();
    // A sibling element after ACTIONS is refused, as is a missing or differently named root.
    if (!root || std::string(root->Name()) != "ACTIONS" || root->NextSiblingElement()) {
        error = "--actions: the file must hold one element, ACTIONS";
        return false;
    }
    if (root->FirstAttribute()) {
        error = "--actions: ACTIONS takes no attributes";
        return false;
    }
    std::set<uint64_t> ids;
    size_t index = 0;
    bool longName = false;
    for (const tinyxml2::XMLElement* action = root->FirstChildElement(); action;
         action = action->NextSiblingElement()) {
        // index is increased before the test, so the element numbered kMaxActionElements + 1 is
        // the first one refused.
        if (++index > kMaxActionElements) {
            error = "--actions: more than " + std::to_string(kMaxActionElements) +
                    " actions; the launcher reads no further";
            return false;
        }
        if (!CheckAction(action, index, ids, error))
            return false;
        // A SETLONGNAME is counted only after its own checks have passed.
        if (std::string(action->Name()) == "SETLONGNAME") {
            if (longName) {
                error = "--actions: a second SETLONGNAME; the launcher reads only the first";
                return false;
            }
            longName = true;
        }
    }
    return true;
}

bool ReadActionsFile(const std::filesystem::path& file, std::string& fragment, std::string& error) {
    CBuffer bytes;
    bool tooLarge = false;
    // tooLarge tells an oversized file apart from one that could not be read, so only the first
    // gets the size note.
    if (!ReadWholeFile(file.string(), bytes, kMaxActionsFileBytes, &tooLarge)) {
        error = "--actions: cannot read " + file.string() +
                (tooLarge ? " (larger than " + std::to_string(kMaxActionsFileBytes) + " bytes)"
                          : std::string());
        return false;
    }
    // fragment holds the file's text even when the check below fails.
    fragment.assign(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetLength());
    return CheckActionsFragment(fragment, error);
}
