#pragma once
// The text of freedesktop desktop entries, the form a shortcut takes on this system: a program's
// file in a menu folder or on the desktop. Only text here; shortcuts.h puts the files on disk.
#include <optional>
#include <string>
#include <vector>

// The key that records a link's exact target, so that links can be found by target later.
inline constexpr const char* kLinkTargetKey = "X-Launcher-Target";

// An extra entry of the link's context menu ("Uninstall"): the same target with other arguments.
struct DesktopEntryAction {
    std::string id;  // the group's name: letters, digits and "-" only
    std::string name;
    std::vector<std::string> arguments;
};

struct DesktopEntryFields {
    std::string name;                    // shown in menus and on the desktop
    std::string comment;                 // the tooltip; empty: no Comment= line
    std::string target;                  // absolute path of the program
    std::vector<std::string> arguments;  // passed to it, each one argument whatever it holds
    std::string workingFolder;           // empty: no Path= line
    std::string icon;                    // empty: no Icon= line
    std::string windowClass;             // the taskbar identity of the program's window
    bool menuEntry = false;              // placed in the games' category of the menus
    std::vector<DesktopEntryAction> actions;
};

// One argument of an Exec= value before the value itself is escaped: quoted when it holds a
// reserved character, with the characters a quoted argument must escape escaped, and "%" doubled
// so that it never reads as a field code.
std::string QuoteExecArgument(const std::string& argument, bool alwaysQuote = false);
// The whole Exec= value as it stands in the file: the target always quoted, then the arguments.
std::string ComposeExecValue(const std::string& target, const std::vector<std::string>& arguments);

// A string value as it stands in the file: backslashes and line breaks escaped, a leading blank
// kept.
std::string EscapeDesktopValue(const std::string& value);
std::string UnescapeDesktopValue(const std::string& value);

std::string ComposeDesktopEntry(const DesktopEntryFields& fields);

// The unescaped value of a key of the [Desktop Entry] group; empty when the group or key is
// missing.
std::optional<std::string> ReadDesktopEntryValue(const std::string& text, const std::string& key);
