#include "common/install_dir_list.h"

#include <filesystem>
#include <optional>

#include "platform/text/text.h"

namespace {

constexpr size_t kMaxSlotLength = 1023;

bool IsUsable(const plat::RegValue* value) {
    return value &&
           (value->type == plat::RegType::String || value->type == plat::RegType::ExpandString) &&
           value->text.size() <= kMaxSlotLength;
}

plat::RegValue* FindValue(plat::RegValueList& values, const std::wstring& name) {
    const std::wstring wanted = plat::AsciiLower(name);
    for (auto& [valueName, value] : values) {
        if (plat::AsciiLower(valueName) == wanted)
            return &value;
    }
    return nullptr;
}

}  // namespace

bool InstallDirList::Open(plat::RegRoot root, const std::wstring& keyPath) {
    if (open_)
        return true;
    // Opening never creates: a list that was never written is simply not there.
    if (keyPath.empty() || !plat::RegKeyExists(root, keyPath))
        return false;
    root_ = root;
    keyPath_ = keyPath;
    open_ = true;
    return true;
}

std::wstring InstallDirList::ValueName(int slot) {
    return slot == 0 ? std::wstring(L"Directory") : L"Directory" + std::to_wstring(slot);
}

bool InstallDirList::Load() {
    // The "Install" key is created by the rights step of an installation; reading the list must
    // not create it (nor the registry path above it) as a side effect.
    if (!open_)
        return false;
    // One read of all slots; a list that cannot be read now is unknown, not empty, so that no
    // caller saves ten empty slots over the registered folders.
    std::optional<plat::RegValueList> values = plat::RegReadValues(root_, InstallKey());
    if (!values)
        return false;
    bool anyUnusable = false;
    for (int i = 0; i < kSlotCount; ++i) {
        const plat::RegValue* value = FindValue(*values, ValueName(i));
        if (IsUsable(value)) {
            slots_[size_t(i)] = value->text;
        } else {
            slots_[size_t(i)].clear();
            anyUnusable = true;
        }
    }
    if (anyUnusable)
        FillUnusableSlots();
    return true;
}

// The write a read makes is a courtesy: one attempt that never waits for another writer, fails
// at once for a user who may not write the key, and only touches slots still unusable under the
// lock (a folder another process registered meanwhile stays).
void InstallDirList::FillUnusableSlots() {
    plat::RegUpdateValues(
        root_, InstallKey(),
        [](plat::RegValueList& values) {
            bool changed = false;
            for (int i = 0; i < kSlotCount; ++i) {
                plat::RegValue* value = FindValue(values, ValueName(i));
                if (IsUsable(value))
                    continue;
                plat::RegValue empty;
                if (value) {
                    *value = empty;
                } else {
                    values.emplace_back(ValueName(i), empty);
                }
                changed = true;
            }
            return changed;
        },
        plat::RegWait::NoWait);
}

bool InstallDirList::Save() {
    if (!open_ || !plat::RegKeyExists(root_, InstallKey()))
        return false;
    bool ok = true;
    for (int i = 0; i < kSlotCount; ++i) {
        ok = plat::RegSetString(root_, InstallKey(), ValueName(i), slots_[size_t(i)]) && ok;
    }
    return ok;
}

std::wstring InstallDirList::Normalize(const std::wstring& path) {
    std::wstring out;
    out.reserve(path.size());
    for (wchar_t c : path) {
        if (c == L'\\')
            c = L'/';
        if (c == L'/' && !out.empty() && out.back() == L'/')
            continue;
        out.push_back(c);
    }
    if (out.size() > 1 && out.back() == L'/')
        out.pop_back();
    return out;
}

int InstallDirList::Find(const std::wstring& path) {
    if (!Load())
        return -1;
    const std::wstring wanted = Normalize(path);
    for (int i = 0; i < kSlotCount; ++i) {
        const std::wstring& slot = slots_[size_t(i)];
        if (!IsFreeSlot(slot) && Normalize(slot) == wanted)
            return i;
    }
    return -1;
}

bool InstallDirList::Purge() {
    if (!open_)
        return false;
    namespace fs = std::filesystem;
    // One step under the key's lock, so that a slot another installation claims meanwhile stays.
    plat::RegUpdateValues(root_, InstallKey(), [](plat::RegValueList& values) {
        bool changed = false;
        for (int i = 0; i < kSlotCount; ++i) {
            plat::RegValue* value = FindValue(values, ValueName(i));
            if (!IsUsable(value) || value->text.empty())
                continue;
            // A link in place of the folder is not the folder that was registered. An empty
            // folder keeps its slot: it may be an installation another user is making right now.
            std::error_code ec;
            const fs::path folder = plat::ToUtf8(Normalize(value->text));
            if (value->text.size() <= 3 || !fs::is_directory(fs::symlink_status(folder, ec))) {
                *value = plat::RegValue();
                changed = true;
            }
        }
        return changed;
    });
    return Load();
}

int InstallDirList::Claim(const std::wstring& path) {
    if (!open_ || IsFreeSlot(path))
        return -1;
    const std::wstring wanted = Normalize(path);
    int claimed = -1;
    plat::RegUpdateValues(root_, InstallKey(), [&](plat::RegValueList& values) {
        int firstFree = -1;
        for (int i = 0; i < kSlotCount; ++i) {
            const plat::RegValue* value = FindValue(values, ValueName(i));
            const std::wstring text = IsUsable(value) ? value->text : std::wstring();
            if (!IsFreeSlot(text) && Normalize(text) == wanted) {
                claimed = i;
                return false;  // already there: nothing to write
            }
            if (firstFree < 0 && IsFreeSlot(text))
                firstFree = i;
        }
        if (firstFree < 0)
            return false;
        plat::RegValue entry;
        entry.text = path;
        if (plat::RegValue* value = FindValue(values, ValueName(firstFree)))
            *value = entry;
        else
            values.emplace_back(ValueName(firstFree), entry);
        claimed = firstFree;
        return true;
    });
    // What the store holds now decides: a write that failed claimed nothing.
    if (claimed < 0 || !Load() || IsFreeSlot(slots_[size_t(claimed)]) ||
        Normalize(slots_[size_t(claimed)]) != wanted)
        return -1;
    return claimed;
}

bool InstallDirList::Remove(const std::wstring& path) {
    if (!open_ || IsFreeSlot(path))
        return false;
    const std::wstring wanted = Normalize(path);
    // Under the key's lock, so that a slot another installation claims meanwhile stays.
    bool found = false;
    plat::RegUpdateValues(root_, InstallKey(), [&](plat::RegValueList& values) {
        for (int i = 0; i < kSlotCount; ++i) {
            plat::RegValue* value = FindValue(values, ValueName(i));
            if (IsUsable(value) && !IsFreeSlot(value->text) && Normalize(value->text) == wanted) {
                *value = plat::RegValue();
                found = true;
                return true;
            }
        }
        return false;
    });
    return found && Load() && Find(path) < 0;
}

int InstallDirList::Rename(const std::wstring& from, const std::wstring& to) {
    if (!open_ || IsFreeSlot(from) || IsFreeSlot(to))
        return -1;
    const std::wstring wanted = Normalize(from);
    int renamed = -1;
    plat::RegUpdateValues(root_, InstallKey(), [&](plat::RegValueList& values) {
        for (int i = 0; i < kSlotCount; ++i) {
            plat::RegValue* value = FindValue(values, ValueName(i));
            if (IsUsable(value) && !IsFreeSlot(value->text) && Normalize(value->text) == wanted) {
                *value = plat::RegValue();
                value->text = to;
                renamed = i;
                return true;
            }
        }
        return false;
    });
    // What the store holds now decides.
    if (renamed < 0 || !Load() || slots_[size_t(renamed)] != to)
        return -1;
    return renamed;
}
