/*
 * Turns tray menu items into bus entries with distinct nonzero ids, and writes them into sd-bus
 * messages for the dbusmenu layout and property replies. BuildMenuEntries runs first, and its
 * vector is what FindMenuEntry, AppendMenuProperties and AppendMenuLayout read, matching ids by
 * linear search. The writers open nested containers in order, carry the sd-bus result in r, skip
 * further steps after the first negative one and return it.
 */
#include "platform/desktop/dbusmenu_layout.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <set>

#include "platform/desktop/tray_text.h"

namespace plat::desktop {

namespace {

// A label longer than a menu can show is cut.
constexpr size_t kMaxLabelCodePoints = 255;

// An empty list asks for every property.
bool Wanted(const std::vector<std::string>& names, const char* name) {
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

// Hosts read a single underscore as the mark of an access key.
std::string EscapeMnemonics(const std::string& label) {
    std::string out;
    out.reserve(label.size());
    // Each underscore is doubled so the host shows it literally: "a_b" becomes "a__b".
    for (char c : label) {
        out.push_back(c);
        if (c == '_')
            out.push_back('_');
    }
    return out;
}

int AppendString(sd_bus_message* m, const char* name, const char* value) {
    return sd_bus_message_append(m, "{sv}", name, "s", value);
}

int AppendBool(sd_bus_message* m, const char* name, bool value) {
    // The 'b' type is taken from the variadic arguments as an int, hence the conversion.
    return sd_bus_message_append(m, "{sv}", name, "b", int(value));
}

}  // namespace

std::vector<MenuEntry> BuildMenuEntries(const std::vector<TrayMenuItem>& items) {
    // Items past kMaxMenuEntries are dropped.
    const size_t count = std::min(items.size(), kMaxMenuEntries);
    std::vector<MenuEntry> entries(count);
    std::set<int32_t> used;
    for (size_t i = 0; i < count; ++i) {
        const TrayMenuItem& item = items[i];
        MenuEntry& entry = entries[i];
        entry.command = item.command;
        entry.separator = item.separator;
        if (!item.separator)
            entry.label = EscapeMnemonics(CutToUtf8(item.text, kMaxLabelCodePoints));
        // A command becomes the id only when it lies in 1..INT32_MAX and has not been used yet.
        // For items with commands 5, 5 and a separator, the first gets 5, and the second and the
        // separator stay 0 for the loop below, which gives them INT32_MAX and INT32_MAX-1.
        if (!item.separator && item.command >= 1 && item.command <= uint32_t(INT32_MAX) &&
            used.insert(int32_t(item.command)).second)
            entry.id = int32_t(item.command);
    }
    // The rest count down from the top, skipping the ids taken: at most kMaxMenuEntries steps.
    int32_t next = INT32_MAX;
    for (MenuEntry& entry : entries) {
        if (entry.id != 0)
            continue;
        // Skips ids already taken by commands, such as an item whose command is INT32_MAX.
        while (used.count(next))
            --next;
        entry.id = next;
        used.insert(next);
    }
    return entries;
}

const MenuEntry* FindMenuEntry(const std::vector<MenuEntry>& entries, int32_t id) {
    for (const MenuEntry& entry : entries)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

int AppendMenuProperties(sd_bus_message* m, const std::vector<MenuEntry>& entries, int32_t id,
                         const std::vector<std::string>& names) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r < 0)
        return r;
    // The root carries only children-display, telling the host it has a submenu.
    if (id == 0) {
        if (Wanted(names, "children-display"))
            r = AppendString(m, "children-display", "submenu");
    } else {
        const MenuEntry* entry = FindMenuEntry(entries, id);
        // An id the built menu does not have.
        if (!entry)
            return -ENOENT;
        if (entry->separator) {
            if (Wanted(names, "type"))
                r = AppendString(m, "type", "separator");
        } else {
            // Each append runs only while the earlier ones succeeded.
            if (r >= 0 && Wanted(names, "label"))
                r = AppendString(m, "label", entry->label.c_str());
            if (r >= 0 && Wanted(names, "enabled"))
                r = AppendBool(m, "enabled", true);
        }
        // Visible is written for separators and items alike.
        if (r >= 0 && Wanted(names, "visible"))
            r = AppendBool(m, "visible", true);
    }
    if (r < 0)
        return r;
    return sd_bus_message_close_container(m);
}

int AppendMenuLayout(sd_bus_message* m, const std::vector<MenuEntry>& entries, int32_t id,
                     int32_t depth, const std::vector<std::string>& names) {
    // Checked before anything is opened, so -ENOENT leaves the message untouched.
    if (id != 0 && !FindMenuEntry(entries, id))
        return -ENOENT;
    // Each node is a struct of its id, its properties and its children as an array of variants.
    int r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
    if (r >= 0)
        r = sd_bus_message_append(m, "i", id);
    if (r >= 0)
        r = AppendMenuProperties(m, entries, id, names);
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'a', "v");
    // The menu is flat: only the root has children, and no recursion is needed to write them.
    if (id == 0 && depth != 0) {
        for (size_t i = 0; r >= 0 && i < entries.size(); ++i) {
            // Each child is a variant holding its own (ia{sv}av) struct.
            r = sd_bus_message_open_container(m, 'v', "(ia{sv}av)");
            if (r >= 0)
                r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
            if (r >= 0)
                r = sd_bus_message_append(m, "i", entries[i].id);
            if (r >= 0)
                r = AppendMenuProperties(m, entries, entries[i].id, names);
            if (r >= 0)
                r = sd_bus_message_append(m, "av", 0);
            if (r >= 0)
                r = sd_bus_message_close_container(m);
            if (r >= 0)
                r = sd_bus_message_close_container(m);
        }
    }
    // Closes the children array, then the node's struct.
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    return r;
}

}  // namespace plat::desktop
