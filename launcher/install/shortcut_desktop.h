#pragma once
// The launcher's link passes over the icon entries of a standard or guest installation, and the
// identity of its window.
#include <string>
#include <vector>

#include "common/shortcuts.h"
#include "launcher/install/shortcut_links.h"

// What the launcher's own links carry: its window class, the installation's image, a comment, and
// the "Uninstall" action that starts the launcher as the programs list does, with desktopLink.
ShortcutOptions LauncherLinkOptions(const InstallationLinks& links,
                                    const std::wstring& desktopLink);

// After the assistant installed a standard installation: the desktop links of the entries,
// named with the installation's slot, when the user chose desktop links. true when every step
// succeeded.
bool CreateDesktopShortcuts(const InstallationLinks& links,
                            const std::vector<AssistantIconEntry>& entries, int slot);

// The launcher's own pass: the desktop link of each entry (logged "create desctop icon: <name>"
// or "delete desctop icon: <name>"), with the user's folders too also its menu and group links.
bool UpdateDesktopShortcuts(const InstallationLinks& links,
                            const std::vector<AssistantIconEntry>& entries, bool portable, int slot,
                            bool userFoldersToo);

// The taskbar identity of an installation: the class hint of the launcher's windows, also the
// StartupWMClass of its links, so that the desktop puts the window under its link.
std::wstring TaskbarIdentityOf(const std::string& fullName, const std::wstring& installFolder);
// Makes the identity the class of the launcher's windows shown from now on, and returns it (the
// client gets it with -appID).
std::wstring SetTaskbarIdentity(const std::string& fullName, const std::wstring& installFolder);
