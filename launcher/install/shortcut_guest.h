#pragma once
// The interactive user's links of a guest installation.
#include <string>
#include <vector>

#include "launcher/install/shortcut_links.h"

struct GuestLinks {
    int number = 0;            // the numbering all its links share
    std::wstring name;         // the launcher's link name
    std::wstring desktopLink;  // where the desktop link is (passed to the uninstall link)
    bool ok = false;           // every link that was asked for was written
};

// Picks the first number whose "Portable" name is free on the desktop, in the menu and in the
// group, then writes the chosen links, the group's "Uninstall <name>" link and the links of the
// application entries (Del entries delete theirs).
GuestLinks CreateGuestShortcuts(const InstallationLinks& links,
                                const std::vector<AssistantIconEntry>& entries);
