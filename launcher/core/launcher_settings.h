#pragma once
// The settings a player or an administrator may change ("--settings", "--set NAME=VALUE"): each
// one names the registry value the launcher itself reads, with the range it accepts. Nothing is
// written unless every assignment of a run is accepted.
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What the settings of this launcher depend on: its configuration and where it is.
struct SettingsScope {
    std::string regPath;                 // common/regPath of the embedded configuration
    std::vector<std::string> themes;     // the theme names the configuration lists
    std::vector<std::string> languages;  // the language codes it lists
    std::wstring installFolder;          // the launcher's folder, for its uninstall entry
    // Whether the machine has a group of that name (tests replace it).
    std::function<bool(const std::string&)> groupExists;
};

// The scope of the running launcher, from its embedded configuration; nothing, with the reason
// in *why, when the configuration cannot be read.
std::optional<SettingsScope> OwnSettingsScope(std::string* why);

// The names "--set" accepts, in the order "--settings" lists them.
std::vector<std::string> SettingNames();

// Every setting as NAME=VALUE with a line on its meaning and range below it, then the uninstall
// entry of the installation when it is a standard one.
std::string SettingsReport(const SettingsScope& scope);

struct SettingsRun {
    int exitCode = 0;                   // 0 done, 2 refused (nothing written), 1 a write failed
    std::string out;                    // "Set NAME=VALUE" for each stored setting
    std::vector<std::string> refusals;  // one line each; also a failed write
};

// Checks every "NAME=VALUE" first and writes only when all are accepted; an empty VALUE removes
// the setting (the launcher's default applies). The values of one registry key are written
// together, in one atomic replacement of the key.
SettingsRun ApplySettings(const SettingsScope& scope, const std::vector<std::wstring>& assignments);
