// Every link the launcher writes passes the desktop's own checker, and the launcher's links offer
// the uninstall the programs list offers, with the same arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/desktop_entry.h"
#include "common/shortcuts.h"
#include "launcher/install/shortcut_desktop.h"
#include "launcher/install/shortcut_guest.h"
#include "platform/files/folders.h"
#include "platform/text/text.h"
#include "tests/support/desktop_file_check.h"
#include "tests/support/link_sandbox.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using plat::SpecialFolder;

namespace {

// A PNG header is all the link step looks at.
std::vector<uint8_t> Png() {
    return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0,  0, 0, 13, 'I', 'H', 'D',
            'R',  0,   0,   0,   32,   0,    0,    0,    32, 8, 6, 0,  0,   0,   0};
}

// The value of a key in a group of a link file; empty when missing.
std::string GroupValue(const std::string& text, const std::string& group, const std::string& key) {
    // Finds the group's header line first, so a key is only looked for after it; a missing group
    // gives an empty result.
    size_t at = text.find("[" + group + "]\n");
    if (at == std::string::npos)
        return {};
    // End of the group: the next line that starts with "[". When the group is the last one this is
    // npos, and the check below then never rejects.
    const size_t end = text.find("\n[", at + 1);
    at = text.find("\n" + key + "=", at);
    // A match after the next group's header belongs to another group, so it counts as missing;
    // this keeps "Exec" of "[Desktop Action uninstall]" from answering for "[Desktop Entry]".
    if (at == std::string::npos || at > end)
        return {};
    // Skips the leading newline, the key and the "=": for "[Desktop Entry]\nIcon=x\n" the match is
    // at 15 and the value starts at 15 + 4 + 2 = 21, the "x". With no newline after it, the value
    // runs to the end of the text.
    at += key.size() + 2;
    return text.substr(at, text.find('\n', at) - at);
}

// The folder holds a space, a non-ASCII letter and a percent sign, characters the desktop entry
// Exec syntax must quote or escape, so every written link has to get them right to pass the
// checker.
constexpr const wchar_t* kFolder = L"/opt/Démo Quest 100%";
constexpr const wchar_t* kLauncher = L"/opt/Démo Quest 100%/Launcher.exe";

TEST(LinkValidation, EveryKindOfLinkPassesAndTheLauncherOffersItsUninstall) {
    if (!testenv::HaveDesktopFileValidator())
        GTEST_SKIP() << "desktop-file-validate is not installed (scripts/setup.sh installs it)";
    const std::vector<AssistantIconEntry> apps = {{L"Map Editor", L"tools\\editor", true}};
    // Each case writes one kind of link set and returns the launcher link's name, or an empty name
    // when the launcher link is not expected.
    const struct {
        const char* what;
        // Writes the links; returns the name of the launcher's link ("" when it makes none).
        std::function<std::wstring(const InstallationLinks&)> write;
    } cases[] = {
        {"guest installation: launcher, uninstall and application links",
         [&](const InstallationLinks& links) {
             const GuestLinks made = CreateGuestShortcuts(links, apps);
             EXPECT_TRUE(made.ok);
             return made.name;
         }},
        {"standard installation: the user's desktop links",
         [&](const InstallationLinks& links) {
             std::vector<AssistantIconEntry> entries = apps;
             // The standard case adds the launcher's own entry, so its link is among the files
             // checked.
             entries.push_back({links.iconName, L"Launcher.exe", true});
             EXPECT_TRUE(CreateDesktopShortcuts(links, entries, 1));
             return ShortcutName(links.iconName, false, 1);
         }},
        {"update pass over the user's folders: application links",
         [&](const InstallationLinks& links) {
             EXPECT_TRUE(UpdateDesktopShortcuts(links, apps, true, 0, true));
             // No launcher link here, so the check below for it is satisfied from the start.
             return std::wstring();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder and sandbox for each case, so no case sees the files an earlier one
        // wrote.
        testenv::TempDir temp;
        testenv::LinkSandbox sandbox(temp.path());
        InstallationLinks links;
        links.installFolder = kFolder;
        links.fullName = L"Démo Quest";
        links.iconName = L"Démo Quest";
        links.windowClass = L"AppID_Demo_1";
        links.choices = {true, true, true, true};
        links.iconImage = Png();
        const std::wstring launcherName = c.write(links);

        const std::vector<fs::path> files = testenv::DesktopFilesBelow(temp.path());
        // Fewer than two files means the case wrote almost nothing, and the per-file checks would
        // pass vacuously.
        ASSERT_GE(files.size(), 2u);
        bool launcherLinkSeen = launcherName.empty();
        for (const fs::path& file : files) {
            SCOPED_TRACE(file.string());
            // An empty string means the validator reported no problem for this file.
            EXPECT_EQ(testenv::DesktopFileProblems(file), "");
            const std::string text = testenv::ReadFileText(file);
            EXPECT_NE(GroupValue(text, "Desktop Entry", "Comment"), "");
            EXPECT_NE(GroupValue(text, "Desktop Entry", "Icon"), "");
            // The uninstall link targets the same launcher but carries "/uninstall" in its Exec,
            // so it is kept out of the launcher-link checks.
            const bool launcherLink =
                ReadShortcutTarget(file) == kLauncher &&
                GroupValue(text, "Desktop Entry", "Exec").find("/uninstall") == std::string::npos;
            if (!launcherLink) {
                // Only the launcher's link may declare actions.
                EXPECT_EQ(text.find("[Desktop Action"), std::string::npos);
                continue;
            }
            launcherLinkSeen = true;
            // The arguments of the programs list's entry: "/uninstall" and the desktop link.
            const fs::path desktopLink =
                ShortcutPath(kLauncher, launcherName, SpecialFolder::Desktop, L"");
            // Exactly one action, written with the trailing semicolon that desktop entry lists
            // use.
            EXPECT_EQ(GroupValue(text, "Desktop Entry", "Actions"), "uninstall;");
            EXPECT_EQ(GroupValue(text, "Desktop Action uninstall", "Exec"),
                      ComposeExecValue(plat::ToUtf8(kLauncher), {"/uninstall", desktopLink}));
            EXPECT_EQ(GroupValue(text, "Desktop Action uninstall", "Name"), "Uninstall");
        }
        EXPECT_TRUE(launcherLinkSeen);
    }
}

}  // namespace
