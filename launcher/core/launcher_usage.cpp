/*
 * Builds the launcher's "--help" text and the one-line list of switches from a single constant
 * table, so both always name the same switches in the same order. LauncherUsageText pads each
 * usage to the longest one so that the descriptions line up in one column. LauncherSwitchList
 * joins the usages with ", ". Adding or reordering an entry in the table changes both outputs.
 */
#include "launcher/core/launcher_usage.h"

#include <algorithm>
#include <string>

namespace {

// One row of the help: the switch as typed, with its values, and one line on what it does.
struct SwitchHelp {
    const char* usage;
    const char* what;
};

// Kept in the order the README lists them.
constexpr SwitchHelp kSwitches[] = {
    {"/uninstall [LINK]", "uninstall this installation, as the system's programs list does"},
    {"/u FOLDER", "uninstall the installation in FOLDER"},
    {"/download HWND ...", "download extra packages for the running client window HWND"},
    {"/setlongname OLD NEW SHORT LONG REGPATH ICON ID", "rename an installation"},
    {"/crc", "write the launcher checksum to crc.txt in the current folder"},
    {"/fast", "fast update (trusts the previous manifest)"},
    {"/restart", "restart after the launcher replaced itself"},
    {"/auto", "automatic installation"},
    {"/runByClient, /runByClientCritical", "started by the client"},
    {"--headless", "run without a window: progress on standard output, exit code 1 on failure"},
    {"--install-folder FOLDER", "the absolute folder a new installation goes into"},
    {"--guest", "a guest installation (per user, never elevated) instead of a standard one"},
    {"--settings", "print every setting as NAME=VALUE with its meaning, and the uninstall entry"},
    {"--set NAME=VALUE", "change a setting (may be given more than once; empty VALUE: default)"},
    {"--verify-all", "read every installed file, not only those changed since the last check"},
    {"--help", "print this list and do nothing else"},
};

}  // namespace

std::string LauncherUsageText() {
    std::string text =
        "Usage: Launcher [switches]\n\nWithout a switch the launcher installs the game, "
        "or updates the installation it belongs to and starts the game.\n\n";
    size_t width = 0;
    // The width is that of the longest usage, "/setlongname OLD NEW SHORT LONG REGPATH ICON ID" at
    // 47 characters, so each description starts at column 51 (2 + 47 + 2).
    for (const SwitchHelp& s : kSwitches)
        width = std::max(width, std::char_traits<char>::length(s.usage));
    for (const SwitchHelp& s : kSwitches) {
        std::string usage = s.usage;
        // Pads with blanks only: no usage is longer than width, so nothing is cut.
        usage.resize(width, ' ');
        text += "  " + usage + "  " + s.what + "\n";
    }
    return text;
}

std::string LauncherSwitchList() {
    std::string list;
    for (const SwitchHelp& s : kSwitches) {
        // The separator goes only between entries, so there is no leading ", ".
        if (!list.empty())
            list += ", ";
        list += s.usage;
    }
    return list;
}
