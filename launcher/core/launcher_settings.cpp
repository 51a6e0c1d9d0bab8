/*
 * Reads, reports and writes the launcher's user-editable settings from one table. Each kSettings
 * entry gives a setting's registry place, its reader, its value check and its description.
 * OwnSettingsScope derives, from the launcher's embedded configuration, the registry path, themes,
 * languages, folder and group lookup that these functions take. SettingsReport lists every setting
 * with its current value and meaning, then the uninstall entry for information. ApplySettings
 * validates all assignments first and stops with exit code 2 on any refusal; it then groups
 * accepted values by registry key and replaces each key's values in one update, stopping with exit
 * code 1 at the first failed write.
 */
#include "launcher/core/launcher_settings.h"

#include <algorithm>
#include <map>
#include <utility>

#include "common/install_dir_list.h"
#include "common/installation_record.h"
#include "common/log.h"
#include "common/machine_registry_names.h"
#include "launcher/config/debug_mode.h"
#include "launcher/config/language_choice.h"
#include "launcher/config/language_list.h"
#include "launcher/config/language_table.h"
#include "launcher/config/preinit_config.h"
#include "launcher/update/downloader.h"
#include "platform/process/process.h"
#include "platform/process/process_identity.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/text/text.h"
#include "skin/archive_helper.h"

namespace {

// The configuration archive is found among the executable's own resources by this type and the id
// below.
constexpr const char* kArchiveType = "ZIP";
constexpr uint32_t kArchiveId = 130;
// The longest group name the system's tools make.
constexpr size_t kMaxGroupNameBytes = 32;

// A setting's storage: the registry root, the key, the value name, and whether the value is stored
// as a 32-bit number rather than a string.
struct Place {
    plat::RegRoot root = plat::RegRoot::CurrentUser;
    std::wstring key;
    const wchar_t* value = L"";
    bool dword = false;
};

// Every member is a function of the scope, so places, checks and descriptions can depend on the
// registry path, themes, languages and group lookup that the scope carries.
struct Setting {
    const char* name;
    // Where the launcher reads it.
    Place (*place)(const SettingsScope& scope);
    // The value as the launcher reads it, through the launcher's own reader.
    std::string (*read)(const SettingsScope& scope);
    // "" when the value is accepted, else why not (the refusal's line after the name).
    std::string (*check)(const SettingsScope& scope, const std::string& value);
    // The description printed after "# " on the report line below the setting.
    std::string (*meaning)(const SettingsScope& scope);
};

std::wstring RegPath(const SettingsScope& scope) {
    return plat::FromUtf8(scope.regPath);
}

std::string Quoted(const std::string& value) {
    return "\"" + plat::ToUtf8(ShowControlCharacters(plat::FromUtf8(value))) + "\"";
}

// Names are joined with ", ", and an empty list gives "none".
std::string Listed(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ", ") + name;
    return list.empty() ? "none" : list;
}

template <typename T>
bool IsListed(const std::vector<T>& names, const T& value) {
    return std::find(names.begin(), names.end(), value) != names.end();
}

// A decimal number without sign, blanks or leading "+", that fits 32 bits.
std::optional<uint32_t> ParseDword(const std::string& text) {
    // Only digits pass, so no sign, blank or "+" reaches stoull. The ten-digit limit keeps it from
    // overflowing, and the range check turns away "4294967296".
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const uint64_t value = std::stoull(text);
    if (value > UINT32_MAX)
        return std::nullopt;
    return uint32_t(value);
}

// Letters, digits, ".", "_" and "-", not starting with "-": a name every group tool accepts.
bool IsGroupName(const std::string& name) {
    // For example, "games" and "a.b_c" pass, while "-g", "a b" and any name longer than 32 bytes
    // fail.
    return !name.empty() && name.size() <= kMaxGroupNameBytes && name[0] != '-' &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
           });
}

// The table order is both the order of the report and the order SettingNames returns.
const Setting kSettings[] = {
    {"DownloadSpeedLimit",
     [](const SettingsScope& s) {
         // This setting is stored as a 32-bit number under the user's root.
         return Place{plat::RegRoot::CurrentUser, RegPath(s), kDownloadSpeedLimitValue, true};
     },
     [](const SettingsScope& s) { return std::to_string(ReadDownloadSpeedLimit(RegPath(s))); },
     [](const SettingsScope&, const std::string& value) -> std::string {
         if (ParseDword(value))
             return {};
         return Quoted(value) + " is not a whole number of bytes per second from 0 to 4294967295";
     },
     [](const SettingsScope&) -> std::string {
         return "the download speed limit in bytes per second, for this user: 0 for none, else 1 "
                "to 4294967295 (under 69 acts as 69)";
     }},
    {"InstallGroup",
     [](const SettingsScope& s) {
         // This is the only setting in the table stored under the machine root, so ApplySettings
         // writes it before any user key.
         return Place{plat::RegRoot::LocalMachine, RegPath(s), kInstallGroupValue, false};
     },
     [](const SettingsScope& s) {
         return plat::ToUtf8(
             plat::RegGetString(plat::RegRoot::LocalMachine, RegPath(s), kInstallGroupValue)
                 .value_or(L""));
     },
     [](const SettingsScope& s, const std::string& value) -> std::string {
         // The name's form is checked first, so the system's group lookup runs only for
         // well-formed names.
         if (!IsGroupName(value))
             return Quoted(value) +
                    " is not a group name (letters, digits, \".\", \"_\" and \"-\", at most 32)";
         if (!s.groupExists(value))
             return "this system has no group " + Quoted(value);
         return {};
     },
     [](const SettingsScope&) -> std::string {
         return "the group that owns a standard installation's files, for the whole machine "
                "(the administrator's setting): an existing group; empty: " +
                std::string(kDefaultInstallGroup) + "; applies from the next install or update";
     }},
    {"Theme",
     [](const SettingsScope& s) {
         // The theme key is derived from the UTF-8 registry path, where the other settings take
         // the wide form.
         return Place{plat::RegRoot::CurrentUser, ThemeKey(s.regPath), kThemeValue, false};
     },
     [](const SettingsScope& s) { return ReadThemeNameFromRegistry(s.regPath); },
     [](const SettingsScope& s, const std::string& value) -> std::string {
         if (IsListed(s.themes, value))
             return {};
         return Quoted(value) + " is not a theme of this launcher (" + Listed(s.themes) + ")";
     },
     [](const SettingsScope& s) -> std::string {
         return "the look of the launcher's windows, for this user: " + Listed(s.themes) +
                "; empty: " + (s.themes.empty() ? std::string("the default") : s.themes[0]);
     }},
    {"DebugMode",
     [](const SettingsScope& s) {
         return Place{plat::RegRoot::CurrentUser, DebugModeKey(RegPath(s)), kDebugModeValue, true};
     },
     [](const SettingsScope& s) { return std::string(ReadDebugMode(RegPath(s)) ? "1" : "0"); },
     [](const SettingsScope&, const std::string& value) -> std::string {
         if (value == "0" || value == "1")
             return {};
         return Quoted(value) + " is not 0 (off) or 1 (on)";
     },
     [](const SettingsScope&) -> std::string {
         return "1: the window shows the launcher's version, the log names the servers tried, and "
                "the game starts even beside a running one; 0: off (for this user)";
     }},
    {"Language",
     [](const SettingsScope& s) {
         return Place{plat::RegRoot::CurrentUser, LanguageKey(RegPath(s)), kLanguageValue, false};
     },
     [](const SettingsScope& s) { return ReadStoredLanguage(RegPath(s)); },
     [](const SettingsScope& s, const std::string& value) -> std::string {
         if (IsListed(s.languages, value))
             return {};
         return Quoted(value) + " is not a language of this launcher (" + Listed(s.languages) + ")";
     },
     [](const SettingsScope& s) -> std::string {
         return "the language of the launcher's windows and of the license, for this user: " +
                Listed(s.languages) + "; empty: the system's language (a new install: the " +
                "distributor's)";
     }},
};

// Names shown with the settings that describe the installation; never set here.
constexpr const char* kShownOnly[] = {"UninstallEntry", "UninstallString"};

// The lookup is linear and the name match is case-sensitive; null means no such setting.
const Setting* FindSetting(const std::string& name) {
    for (const Setting& setting : kSettings)
        if (name == setting.name)
            return &setting;
    return nullptr;
}

void AddLine(std::string& text, const std::string& name, const std::string& value,
             const std::string& meaning) {
    // Each entry takes two lines: NAME=VALUE, then the meaning indented after "#".
    text += name + "=" + value + "\n  # " + meaning + "\n";
}

// The uninstall entry of a standard installation in the launcher's folder, as root recorded it.
void AddUninstallEntry(const SettingsScope& scope, std::string& text) {
    InstallDirList list;
    // The slot is -1 when the machine's install-dir list cannot be opened or does not list the
    // launcher's folder.
    const int slot = list.Open(plat::RegRoot::LocalMachine, RegPath(scope))
                         ? list.Find(scope.installFolder)
                         : -1;
    const std::optional<InstallationRecord> record =
        slot < 0 ? std::nullopt : ReadInstallationRecord(RegPath(scope), slot);
    // The record counts only when it names the same folder as its slot; otherwise no uninstall key
    // is looked up.
    const std::wstring key = record && record->folder == list.Slot(slot)
                                 ? UninstallKeyPath(record->fullName, slot)
                                 : std::wstring();
    // An entry of that name that names another folder is not this installation's.
    const bool ours = !key.empty() && plat::RegGetString(plat::RegRoot::LocalMachine, key,
                                                         L"InstallLocation") == record->folder;
    const std::optional<std::wstring> command =
        ours ? plat::RegGetString(plat::RegRoot::LocalMachine, key, L"UninstallString")
             : std::nullopt;
    // A failure at any earlier step leaves the command empty, and the single "none" line is
    // written instead.
    if (!command) {
        AddLine(text, kShownOnly[0], "",
                "none: this launcher is no standard installation (a guest installation has an "
                "\"Uninstall\" menu entry of its own)");
        return;
    }
    // A found entry gives two lines, both marked as shown only.
    AddLine(text, kShownOnly[0], plat::ToUtf8(key),
            "shown only: the machine registry key of this installation in the programs list");
    AddLine(text, kShownOnly[1], plat::ToUtf8(ShowControlCharacters(*command)),
            "shown only: the command line that removes this installation (also the menu "
            "entry's \"Uninstall\")");
}

}  // namespace

// Fails with a reason in *why when the configuration resource is missing or empty, cannot be
// loaded, or cannot be read by PreInitConfig. The pointer is written without a check, so callers
// must pass a valid one.
std::optional<SettingsScope> OwnSettingsScope(std::string* why) {
    const std::vector<uint8_t>* archive = plat::FindOwnResource(kArchiveType, kArchiveId);
    CArchiveHelperRar helper;
    if (!archive || archive->empty() ||
        !helper.LoadFromMemory(archive->data(), uint32_t(archive->size()))) {
        *why = "the launcher carries no configuration";
        return std::nullopt;
    }
    CLanguageList languages;
    CLauncherLangTable table;
    PreInitConfigOptions options;
    // The stored theme may be the very setting to repair: it never stops this run.
    options.readThemeName = [](const std::string&) { return std::string(); };
    // The language list is built while the configuration is read, from the launcher root found so
    // far; the collected codes are then copied into the scope.
    options.buildLanguageList = [&](const PreInitConfigResult& soFar) {
        return BuildLanguageList(soFar.LauncherRoot(), helper, languages, table);
    };
    PreInitConfigResult config;
    if (!PreInitConfig(helper, options, config)) {
        *why = "the launcher's configuration cannot be read";
        return std::nullopt;
    }
    SettingsScope scope;
    scope.regPath = config.regPath;
    scope.themes = ConfiguredThemeNames(config.LauncherRoot());
    // A repeated language code is kept once, in first-seen order.
    for (const LanguageEntry& entry : languages.entries)
        if (!IsListed(scope.languages, entry.code))
            scope.languages.push_back(entry.code);
    // The launcher's own folder is the value AddUninstallEntry looks up in the machine's
    // install-dir list.
    scope.installFolder = plat::FromUtf8(plat::OwnExecutablePath().parent_path().string());
    scope.groupExists = [](const std::string& name) {
        return plat::GroupIdByName(name).has_value();
    };
    return scope;
}

std::vector<std::string> SettingNames() {
    std::vector<std::string> names;
    for (const Setting& setting : kSettings)
        names.emplace_back(setting.name);
    return names;
}

std::string SettingsReport(const SettingsScope& scope) {
    std::string text =
        "# Change a setting with: Launcher --set NAME=VALUE (an empty VALUE "
        "restores the default)\n";
    // Every table setting is read and reported before the uninstall entry lines.
    for (const Setting& setting : kSettings)
        AddLine(text, setting.name, setting.read(scope), setting.meaning(scope));
    AddUninstallEntry(scope, text);
    return text;
}

SettingsRun ApplySettings(const SettingsScope& scope,
                          const std::vector<std::wstring>& assignments) {
    SettingsRun run;
    struct Accepted {
        const Setting* setting;
        std::string value;
    };
    std::vector<Accepted> accepted;
    // Every setting named so far, accepted or not: a second one is refused either way.
    std::vector<const Setting*> named;
    // An assignment is split at its first "=": "Theme=a=b" gives the name "Theme" and the value
    // "a=b".
    for (const std::wstring& assignment : assignments) {
        const std::string text = plat::ToUtf8(assignment);
        const size_t equals = text.find('=');
        if (equals == std::string::npos) {
            run.refusals.push_back(Quoted(text) + " is no NAME=VALUE assignment");
            continue;
        }
        const std::string name = text.substr(0, equals);
        const std::string value = text.substr(equals + 1);
        const Setting* setting = FindSetting(name);
        // The two shown-only names get their own refusal; any other unknown name is refused with
        // the list of real settings.
        if (!setting) {
            const bool shown = std::any_of(std::begin(kShownOnly), std::end(kShownOnly),
                                           [&](const char* n) { return name == n; });
            run.refusals.push_back(
                shown ? name + " cannot be set: the installation writes its uninstall entry"
                      : "unknown setting " + Quoted(name) + " (the settings are " +
                            Listed(SettingNames()) + ")");
            continue;
        }
        // Duplicates are found by table entry, so in "Theme=x Theme=y" the second assignment is
        // refused even when the first failed its check.
        if (IsListed(named, setting)) {
            run.refusals.push_back(name + " is given twice");
            continue;
        }
        named.push_back(setting);
        // Empty restores the default: the value is removed.
        if (const std::string problem = value.empty() ? "" : setting->check(scope, value);
            !problem.empty()) {
            run.refusals.push_back(name + ": " + problem);
            continue;
        }
        // An empty value skips the check and is accepted as a removal.
        accepted.push_back({setting, value});
    }
    // Validation is all-or-nothing: any refusal means nothing is written, and the exit code is 2.
    if (!run.refusals.empty()) {
        run.exitCode = 2;
        return run;
    }

    // One replacement per key; the machine's first, the one a player may not write, so that a
    // refused write leaves the player's settings as they were too.
    std::map<std::pair<int, std::wstring>, std::vector<const Accepted*>> byKey;
    // The map key is the root order (0 for machine, 1 for user) plus the key path. Map order
    // therefore puts machine keys first, and settings that share a key path land in one group.
    for (const Accepted& a : accepted) {
        const Place place = a.setting->place(scope);
        const int order = place.root == plat::RegRoot::LocalMachine ? 0 : 1;
        byKey[{order, place.key}].push_back(&a);
    }
    for (const auto& group : byKey) {
        // A plain reference, not a structured binding: the lambda below captures it.
        const std::vector<const Accepted*>& items = group.second;
        // The group's root and key come from its first item; every item in the group shares them
        // by construction.
        const Place first = items.front()->setting->place(scope);
        const bool onlyRemovals = std::all_of(items.begin(), items.end(),
                                              [](const Accepted* a) { return a->value.empty(); });
        // Removals from a key that does not exist have nothing to remove, so the key is not
        // created, and each removal is still reported as set.
        if (onlyRemovals && !plat::RegKeyExists(first.root, first.key)) {
            for (const Accepted* a : items)
                run.out += "Set " + std::string(a->setting->name) + "=\n";
            continue;
        }
        // For each item, every existing value with the same name is removed, and then the new
        // value is added unless it is empty.
        const auto change = [&items, &scope](plat::RegValueList& values) {
            for (const Accepted* a : items) {
                const Place place = a->setting->place(scope);
                // Value names compare without regard to case, as the store finds them.
                const auto same = [&place](const auto& entry) {
                    return plat::EqualsNoCase(entry.first, std::wstring(place.value));
                };
                values.erase(std::remove_if(values.begin(), values.end(), same), values.end());
                if (a->value.empty())
                    continue;
                plat::RegValue value;
                if (place.dword) {
                    value.type = plat::RegType::Dword;
                    // The dereference is sound: both number settings passed checks ("0"/"1", or
                    // ParseDword itself) that ParseDword accepts.
                    value.dword = *ParseDword(a->value);
                } else {
                    value.type = plat::RegType::String;
                    value.text = plat::FromUtf8(a->value);
                }
                values.emplace_back(place.value, value);
            }
            return true;
        };
        // A failure stops the whole run with exit code 1, and groups written earlier stay written.
        // Because machine keys come first, a refused machine write leaves every user key
        // unchanged.
        if (!plat::RegCreateKey(first.root, first.key) ||
            !plat::RegUpdateValues(first.root, first.key, change)) {
            const bool machine = first.root == plat::RegRoot::LocalMachine;
            run.refusals.push_back(
                std::string(items.front()->setting->name) + " could not be stored in the " +
                (machine ? "machine registry (only the administrator may change it)"
                         : "user's registry") +
                ": " + plat::RegLastError());
            run.exitCode = 1;
            return run;
        }
        // Success lines for a group are added only after its update went through.
        for (const Accepted* a : items)
            run.out += "Set " + std::string(a->setting->name) + "=" + a->value + "\n";
    }
    return run;
}
