#pragma once
// The settings file a studio writes to make a launcher for its game: one "key = value" per line,
// "#" starts a comment line. Every value is checked by the launcher's own rules, and every
// problem is reported as one line "FILE:LINE: key: what is wrong".
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct LauncherSettings {
    std::string name;          // the game's full name: folders, links, the wizard's title
    std::string shortName;     // per-user folders and the client's identity
    std::string registryPath;  // where the launcher keeps its records and the player's choices
    std::string client;        // the client program, relative to the game folder
    std::string clientArguments;
    std::string windowClass;         // the class of the client's top-level window
    std::string startWindowClass;    // start rule: a window of this class means started
    uint32_t startAliveSeconds = 0;  // start rule: still running after this long means started
    std::vector<std::string> serverUrls;
    std::string updatePath;
    std::vector<std::string> dataUpdateUrls;
    std::string licensePath;
    std::filesystem::path theme;  // empty: the shipped themes
    std::filesystem::path icon;   // empty: the shipped icon
    // The publisher's public keys (UPDATE_KEYS): with one, only signed builds are taken.
    std::vector<std::string> updateKeys;
    // The distributor's placeholders, by slot name (LANGUAGE, AFFILIATE_ID, ...).
    std::vector<std::pair<std::string, std::string>> placeholders;
};

// The text of `resource-tool make-launcher --help-settings`: every key with its rule.
extern const char kLauncherSettingsHelp[];

// Reads and checks the file. Relative theme and icon paths are taken from the file's folder.
// `languages`: the language codes the launcher's configuration offers. False with every problem
// in `problems` when anything is wrong.
bool ReadLauncherSettings(const std::filesystem::path& file,
                          const std::vector<std::string>& languages, LauncherSettings& settings,
                          std::vector<std::string>& problems);
