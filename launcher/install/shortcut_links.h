#pragma once
// What the launcher's own link steps need to know about an installation: where it is, its names,
// the user's link choices and the identity its window carries.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/assistant_record.h"

struct ShortcutChoices {
    bool desktop = false;
    bool startMenu = false;
    bool programs = false;
    bool programsFolder = false;
};

struct InstallationLinks {
    std::wstring installFolder;  // native, absolute
    std::wstring fullName;       // the program group's name
    std::wstring iconName;       // the launcher's link name before numbering
    std::wstring launcherName = L"Launcher.exe";
    // The launcher window's class hint, so the taskbar groups the window with its links.
    std::wstring windowClass;
    ShortcutChoices choices;
    // The image every link of the installation shows (PNG: the launcher's icon); empty: each
    // target's own, if it has one.
    std::vector<uint8_t> iconImage;
    // Receives the log lines of the steps; may be empty.
    std::function<void(const std::string&)> log;
};

// The icon entries of the application list: Del for every previous application whose program is
// no longer listed, then Add for every current one (names cut to 64 characters, programs to 260).
std::vector<AssistantIconEntry> AppListIconEntries(
    const std::vector<std::pair<std::wstring, std::wstring>>& previous,
    const std::vector<std::pair<std::wstring, std::wstring>>& current);
