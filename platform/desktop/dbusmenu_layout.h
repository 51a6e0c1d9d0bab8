#pragma once
// The tray icon's menu in the form the menu protocol on the bus (com.canonical.dbusmenu) exchanges:
// items with ids under a root of id 0, and their properties.
#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/tray_icon.h"

namespace plat::desktop {

struct MenuEntry {
    int32_t id = 0;  // on the bus; never 0 (the root)
    uint32_t command = 0;
    std::string label;  // UTF-8, mnemonic underscores escaped
    bool separator = false;
};

// Longer menus are cut: a panel shows no more anyway.
constexpr size_t kMaxMenuEntries = 256;

// An item keeps its command as its id where it can (1..INT32_MAX, first use); separators and the
// others get ids that no item of the menu uses.
std::vector<MenuEntry> BuildMenuEntries(const std::vector<TrayMenuItem>& items);

// The entry with that id, or null.
const MenuEntry* FindMenuEntry(const std::vector<MenuEntry>& entries, int32_t id);

// Appends the layout (ia{sv}av) of the item id (0: the root and, unless depth is 0, its items).
// Only the named properties are written, all of them when names is empty. -ENOENT for an id the
// menu does not have, another negative errno when the message cannot take it.
int AppendMenuLayout(sd_bus_message* m, const std::vector<MenuEntry>& entries, int32_t id,
                     int32_t depth, const std::vector<std::string>& names);

// Appends the properties a{sv} of the item id (which must exist, or be 0).
int AppendMenuProperties(sd_bus_message* m, const std::vector<MenuEntry>& entries, int32_t id,
                         const std::vector<std::string>& names);

}  // namespace plat::desktop
