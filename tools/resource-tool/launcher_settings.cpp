/*
 * Reads a launcher settings file of "key = value" lines into LauncherSettings, checking each value
 * against the limits the launcher, its placeholders and the fixed-size installation record impose.
 * Problems do not stop the reading: each bad line adds one message prefixed with file and line, so
 * one run reports them all. A valid value is stored as soon as its line is checked. After the last
 * line, missing required keys are reported and defaults are filled for the window class and the
 * license path. The caller's language list limits the language key.
 */
#include "tools/resource-tool/launcher_settings.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <system_error>

#include "common/assistant_record.h"
#include "common/path_name_checks.h"
#include "launcher/config/launcher_config.h"
#include "launcher/config/placeholders.h"
#include "launcher/core/launcher_command_lines.h"
#include "launcher/net/url_components.h"
#include "platform/resources.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

const char kLauncherSettingsHelp[] =
    "A settings file holds one \"key = value\" per line; lines starting with # are comments.\n"
    "Keys marked * are required; keys marked + may be given more than once.\n"
    "  name *              the game's name: its install folder (/opt/NAME), links and title\n"
    "  short_name *        a short name without blanks: per-user folders, the client's identity\n"
    "  registry_path *     where the launcher keeps its records: names joined by \\\n"
    "  client *            the client program, relative to the game folder (bin/game)\n"
    "  client_arguments    the arguments the client is started with\n"
    "  window_class        the class of the client's top-level window (default: short_name)\n"
    "  start_window_class  start rule: the client counts as started once a window of this\n"
    "                      class shows\n"
    "  start_alive_seconds start rule: ... or once it still runs after this many seconds (1-120)\n"
    "  server_url *+       a game server: http:// or https://, host and port, nothing after\n"
    "  update_path *       the folder on the servers that the publisher's OUT_DIR is served\n"
    "                      as, starting and ending with / (/mygame/)\n"
    "  data_update_url +   a full URL that answers with new server lists\n"
    "  license_path        where the first install fetches the terms (default: update_path\n"
    "                      followed by \"license\", which publisher --license writes)\n"
    "  theme               a theme folder (config.xml and its images); default: the shipped ones\n"
    "  icon                a PNG file of at most 1024 pixels a side: the launcher's window\n"
    "                      and link icon\n"
    "  language            LANGUAGE: the first language shown (a code the launcher offers)\n"
    "  update_key +        the public key publisher --generate-key printed: the launcher then\n"
    "                      takes signed builds only (two during a change of key)\n"
    "  affiliate_id, referrer_id, promocode\n"
    "                      the distributor's placeholders, handed to the client\n"
    "Relative theme and icon paths are taken from the settings file's folder.\n";

namespace {

// A settings file is a few lines; anything larger is a mistake.
constexpr size_t kMaxSettingsBytes = 64 * 1024;

// A key the file may hold: required keys must appear at least once, and only keys marked repeats
// may appear on more than one line.
struct Key {
    const char* name;
    bool required;
    bool repeats;
};

constexpr Key kKeys[] = {
    {"name", true, false},
    {"short_name", true, false},
    {"registry_path", true, false},
    {"client", true, false},
    {"client_arguments", false, false},
    {"window_class", false, false},
    {"start_window_class", false, false},
    {"start_alive_seconds", false, false},
    {"server_url", true, true},
    {"update_path", true, false},
    {"data_update_url", false, true},
    {"license_path", false, false},
    {"theme", false, false},
    {"icon", false, false},
    {"language", false, false},
    {"update_key", false, true},
    {"affiliate_id", false, false},
    {"referrer_id", false, false},
    {"promocode", false, false},
};

// Strips blanks, tabs and carriage returns from both ends, so CRLF files read the same; an
// all-blank line gives an empty string.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A round trip through the platform's text conversion must give back exactly the same bytes.
bool IsUtf8(const std::string& text) {
    return plat::ToUtf8(plat::FromUtf8(text)) == text;
}

// Bytes below 0x20, and DEL: a tab inside a value counts, while tabs at its ends were already
// trimmed.
bool HasControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// A standard installation hands these values to its root assistant in a record of fixed size: a
// longer one makes every standard installation of the game fail.
std::string LengthProblem(const std::string& value, size_t maxUnits) {
    if (plat::Utf16Length(plat::FromUtf8(value)) <= maxUnits)
        return {};
    return "longer than the " + std::to_string(maxUnits) +
           " characters a standard installation records (UTF-16 units: one beyond U+FFFF counts "
           "twice)";
}

// The record carries the client as install folder + "/" + client, for any install folder.
constexpr size_t kMaxClientUnits = kMaxRecordTempUnits - kMaxRecordInstallFolderUnits - 1;

// A name that becomes a folder, and a field a rename carries in quotes.
std::string FolderNameProblem(const std::string& value, const std::string& what) {
    // The first failing check wins, so each value gets at most one message.
    if (const NameProblem problem = CheckSingleName(value); problem != NameProblem::None)
        return DescribeNameProblem(problem, what, value);
    if (const char* why = RenameFieldProblem(plat::FromUtf8(value), false))
        return why;
    if (value.find('"') != std::string::npos)
        return "holds a double quote";
    return {};
}

std::string ClientProblem(const std::string& value) {
    if (!value.empty() && (value.front() == '/' || value.front() == '\\'))
        return "must be relative to the game folder, not " + value;
    if (const NameProblem problem = CheckRelativeName(value); problem != NameProblem::None)
        return DescribeNameProblem(problem, "client path", value) +
               " (it must name a file inside the game folder)";
    return {};
}

std::string WindowClassProblem(const std::string& value) {
    if (value.empty() || HasControl(value) || value.find(' ') != std::string::npos)
        return "must be one word without blanks or control characters";
    return {};
}

std::string AliveSecondsProblem(const std::string& value, uint32_t& seconds) {
    const std::string rule =
        "must be a whole number from 1 to " + std::to_string(kMaxStartAliveSeconds);
    // At most three digits reach stoul, so the conversion cannot overflow; "007" reads as 7, while
    // "0" is refused below.
    if (value.empty() || value.size() > 3 ||
        value.find_first_not_of("0123456789") != std::string::npos)
        return rule;
    seconds = uint32_t(std::stoul(value));
    if (seconds == 0 || seconds > kMaxStartAliveSeconds)
        return rule;
    return {};
}

std::string DataUpdateUrlProblem(const std::string& value) {
    NetEx::CUrlComponents parts;
    if (value.empty() || !parts.SetUrl(value))
        return "is no URL the launcher can read";
    if (parts.GetScheme() != NetEx::eUrlScheme_Http && parts.GetScheme() != NetEx::eUrlScheme_Https)
        return "must start with http:// or https://";
    if (parts.GetHost().empty())
        return "names no host";
    return {};
}

std::string LicensePathProblem(const std::string& value) {
    if (value.empty() || value.front() != '/')
        return "must start with \"/\" (a path on the game's servers)";
    if (value.back() == '/')
        return "must name a file, not a folder ending in \"/\"";
    for (const char c : value) {
        // The cast to unsigned lets UTF-8 bytes above 0x7F pass; 0x20 itself is the blank.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '\\' || c == '?' || c == '#')
            return "may not hold blanks, control characters, \"\\\", \"?\" or \"#\"";
    }
    return {};
}

std::string FileProblem(const fs::path& path, bool folder) {
    std::error_code ec;
    // The error-code overload never throws; a missing path yields a status that is neither folder
    // nor file, so it is reported as missing. Symbolic links are followed.
    const fs::file_status status = fs::status(path, ec);
    if (folder ? !fs::is_directory(status) : !fs::is_regular_file(status))
        return (folder ? "no such folder: " : "no such file: ") + path.string();
    return {};
}

// Keys that are stored as placeholders map to their slot names; every other key gives null.
const char* SlotOfKey(const std::string& key) {
    if (key == "language")
        return "LANGUAGE";
    if (key == "affiliate_id")
        return "AFFILIATE_ID";
    if (key == "referrer_id")
        return "REFERRER_ID";
    if (key == "promocode")
        return "PROMOCODE";
    return nullptr;
}

}  // namespace

bool ReadLauncherSettings(const fs::path& file, const std::vector<std::string>& languages,
                          LauncherSettings& settings, std::vector<std::string>& problems) {
    const std::string where = file.string();
    // Read only a regular file of settings size: a pipe would wait forever, a huge file is no
    // settings file.
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(file, ec))) {
        problems.push_back(where + ": no such file");
        return false;
    }
    // With an error code, file_size returns the largest uintmax_t on failure, which is above the
    // limit, so an unreadable size is refused too.
    if (fs::file_size(file, ec) > kMaxSettingsBytes) {
        problems.push_back(where + ": larger than " + std::to_string(kMaxSettingsBytes) +
                           " bytes: no settings file");
        return false;
    }
    std::vector<uint8_t> bytes;
    if (const int error = plat::ReadWholeFileBytes(file, bytes); error != 0) {
        problems.push_back(
            where + ": cannot read: " + std::error_code(error, std::generic_category()).message());
        return false;
    }
    // Checked again on the bytes actually read, since the file may have grown after file_size.
    if (bytes.size() > kMaxSettingsBytes) {
        problems.push_back(where + ": larger than " + std::to_string(kMaxSettingsBytes) +
                           " bytes: no settings file");
        return false;
    }
    const std::string text(bytes.begin(), bytes.end());
    const fs::path base = file.parent_path();
    std::map<std::string, size_t> seen;
    size_t lineNumber = 0;
    // Splits on '\n'; the last line needs no terminator, and every line, comment or blank, counts
    // toward the line numbers in messages.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        const std::string at = where + ":" + std::to_string(lineNumber) + ": ";
        if (line.empty() || line[0] == '#')
            continue;
        // Splits at the first '=', so a value may hold '=': "client_arguments = -mode=full" gives
        // the value -mode=full.
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            problems.push_back(at + "not \"key = value\": " + line);
            continue;
        }
        const std::string key = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));
        const Key* known = std::find_if(std::begin(kKeys), std::end(kKeys),
                                        [&](const Key& k) { return key == k.name; });
        if (known == std::end(kKeys)) {
            problems.push_back(at + key + ": unknown key (resource-tool make-launcher " +
                               "--help-settings lists them)");
            continue;
        }
        // A repeated single-use key is reported and skipped, so the first line's value stays.
        if (!known->repeats && seen.count(key)) {
            problems.push_back(at + key + ": given again (first on line " +
                               std::to_string(seen[key]) + ")");
            continue;
        }
        // Recorded before the value is checked, so a required key with a bad value reports its
        // value problem rather than "missing"; repeating keys keep their first line here.
        seen.emplace(key, lineNumber);
        // Adds a message for a non-empty reason and returns true only when there was none; chained
        // with &&, later checks run only after earlier ones passed.
        auto problem = [&](const std::string& why) {
            if (!why.empty())
                problems.push_back(at + key + ": " + why);
            return why.empty();
        };
        if (!IsUtf8(value) || HasControl(value)) {
            problem("is not UTF-8 text without control characters");
            continue;
        }
        if (key == "name") {
            if (problem(FolderNameProblem(value, "game name")) &&
                problem(LengthProblem(value, kMaxRecordFullNameUnits)))
                settings.name = value;
        } else if (key == "short_name") {
            if (problem(FolderNameProblem(value, "short name")) &&
                problem(value.find(' ') == std::string::npos ? "" : "may not hold blanks") &&
                problem(LengthProblem(value, kMaxRecordShortNameUnits)))
                settings.shortName = value;
        } else if (key == "registry_path") {
            const char* why =
                value.empty() ? "is empty" : RenameFieldProblem(plat::FromUtf8(value), true);
            if (problem(why ? why : "") &&
                problem(value.find('"') == std::string::npos ? "" : "holds a double quote") &&
                problem(LengthProblem(value, kMaxRecordRegPathUnits)))
                settings.registryPath = value;
        } else if (key == "client") {
            if (problem(ClientProblem(value)) && problem(LengthProblem(value, kMaxClientUnits)))
                settings.client = value;
        } else if (key == "client_arguments") {
            settings.clientArguments = value;
        } else if (key == "window_class") {
            if (problem(WindowClassProblem(value)))
                settings.windowClass = value;
        } else if (key == "start_window_class") {
            if (problem(WindowClassProblem(value)))
                settings.startWindowClass = value;
        } else if (key == "start_alive_seconds") {
            // AliveSecondsProblem writes the number into settings itself.
            problem(AliveSecondsProblem(value, settings.startAliveSeconds));
        } else if (key == "server_url") {
            if (problem(NetEx::ServerUrlProblem(value)))
                settings.serverUrls.push_back(value);
        } else if (key == "update_path") {
            if (problem(UpdatePathProblem(value)))
                settings.updatePath = value;
        } else if (key == "data_update_url") {
            if (problem(DataUpdateUrlProblem(value)))
                settings.dataUpdateUrls.push_back(value);
        } else if (key == "update_key") {
            // Tries the list with the new key appended: it must still encode into the UPDATE_KEYS
            // slot, or else the earlier keys stay as they were.
            std::vector<std::string> keys = settings.updateKeys;
            keys.push_back(value);
            std::vector<uint8_t> area;
            std::string why;
            if (problem(
                    EncodePlaceholderValue(*FindPlaceholderSlot("UPDATE_KEYS"), keys, area, &why)
                        ? ""
                        : why))
                settings.updateKeys = std::move(keys);
        } else if (key == "license_path") {
            if (problem(LicensePathProblem(value)))
                settings.licensePath = value;
        } else if (key == "theme") {
            // Taken from the settings file's folder; an absolute value replaces base under path's
            // / operator. The folder must hold config.xml.
            const fs::path path = base / value;
            if (problem(value.empty() ? "is empty" : FileProblem(path, true)) &&
                problem(FileProblem(path / "config.xml", false)))
                settings.theme = path;
        } else if (key == "icon") {
            const fs::path path = base / value;
            if (problem(value.empty() ? "is empty" : FileProblem(path, false)))
                settings.icon = path;
        } else if (const char* slotName = SlotOfKey(key)) {
            // The language must be one of the caller's codes; the message lists them joined by ",
            // ".
            if (key == "language" &&
                std::find(languages.begin(), languages.end(), value) == languages.end()) {
                std::string offered;
                for (const std::string& code : languages)
                    offered += (offered.empty() ? "" : ", ") + code;
                problem("the launcher offers " + offered + ", not " + value);
                continue;
            }
            std::vector<uint8_t> area;
            std::string why;
            // The value must encode into its placeholder slot; accepted values are kept as (slot
            // name, value) pairs in file order.
            if (problem(EncodePlaceholderValue(*FindPlaceholderSlot(slotName), {value}, area, &why)
                            ? ""
                            : why))
                settings.placeholders.emplace_back(slotName, value);
        }
    }
    // Runs after every line, so a required key may appear anywhere in the file.
    for (const Key& key : kKeys) {
        if (key.required && !seen.count(key.name))
            problems.push_back(where + ": " + key.name + ": missing (every launcher needs it)");
    }
    // Falls back to start_window_class, and without it to short_name.
    if (settings.windowClass.empty())
        settings.windowClass =
            settings.startWindowClass.empty() ? settings.shortName : settings.startWindowClass;
    // With update_path "/mygame/", the default becomes "/mygame/license".
    if (settings.licensePath.empty() && !settings.updatePath.empty())
        settings.licensePath = settings.updatePath + "license";
    // True only when problems is empty at the end, so entries it already held on entry also make
    // the result false.
    return problems.empty();
}
