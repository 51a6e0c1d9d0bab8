#pragma once
// The configuration part of the launcher's pre-initialization: the launcher "config.xml" from
// the resource archive, the registry path, the log switches, the theme choice and the theme's
// "config.xml".
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tinyxml2.h>

class CArchiveHelperRar;

struct PreInitConfigResult {
    std::unique_ptr<tinyxml2::XMLDocument> launcherConfig;
    std::unique_ptr<tinyxml2::XMLDocument> themeConfig;
    std::string regPath;
    bool logLauncher = false;
    bool logHTTP = false;
    bool multiRun = false;
    std::string themeName;    // from the registry; may be empty
    std::string themePath;    // the chosen theme's folder in the archive
    std::string themePrefix;  // themePath + "\\": prefix of every later theme file access

    const tinyxml2::XMLElement* LauncherRoot() const;
    const tinyxml2::XMLElement* ThemeRoot() const;
};

struct PreInitConfigOptions {
    // The registry's theme name; default: ReadThemeNameFromRegistry(regPath).
    std::function<std::string(const std::string& regPath)> readThemeName;
    // Builds the language list once the theme prefix is known; false fails pre-initialization.
    // The language component plugs in here; without it the step is skipped.
    std::function<bool(const PreInitConfigResult& soFar)> buildLanguageList;
};

// Steps 2 to 8 of pre-initialization over an archive map that is already loaded. false on any
// failure (the entry then shows "g_pSystem->preinit").
bool PreInitConfig(const CArchiveHelperRar& archive, const PreInitConfigOptions& options,
                   PreInitConfigResult& out);

// HKEY_CURRENT_USER\<regPath>\Themes, value "Theme" (at most 50 characters), as UTF-8; empty on
// any failure.
std::string ReadThemeNameFromRegistry(const std::string& regPath);
std::wstring ThemeKey(const std::string& regPath);
inline constexpr const wchar_t* kThemeValue = L"Theme";
inline constexpr size_t kThemeNameMaxChars = 50;

// The names the theme walk can choose (see ChooseThemePath), each one the registry can hold.
std::vector<std::string> ConfiguredThemeNames(const tinyxml2::XMLElement* launcherRoot);

// The theme walk: the first "theme" element's path is the default; an element whose "name"
// equals `themeName` replaces it and ends the walk. nullopt without "themes", elements or a path.
std::optional<std::string> ChooseThemePath(const tinyxml2::XMLElement* launcherRoot,
                                           const std::string& themeName);

// Parses a document held in bytes; an empty file counts as a parse error.
std::unique_ptr<tinyxml2::XMLDocument> ParseXmlBytes(const std::vector<uint8_t>* bytes);
