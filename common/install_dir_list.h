#pragma once
// The machine-wide list of installation folders: ten numbered string values ("Directory",
// "Directory1" .. "Directory9") under <registry path>\Install.
#include <array>
#include <string>

#include "platform/registry.h"

class InstallDirList {
public:
    static constexpr int kSlotCount = 10;

    // False when the key does not exist; never creates it.
    bool Open(plat::RegRoot root, const std::wstring& keyPath);
    bool IsOpen() const { return open_; }
    // Reads the ten slots; a missing or unusable value reads as empty and is rewritten as an
    // empty string at once, so after the first read all ten values exist. False (slots untouched)
    // when the "Install" subkey does not exist or cannot be read now: reading never creates it.
    bool Load();
    // Stores all ten slots as strings into the existing "Install" subkey.
    bool Save();
    // The first slot holding the path, compared byte for byte after normalisation; -1 when none
    // does. Letter case counts and links are never resolved: the root side decides from this list
    // what it may change, and two spellings of one folder must never pass for each other.
    int Find(const std::wstring& path);
    // Clears slots that are too short or whose folder is gone, a file or a link.
    bool Purge();
    bool Remove(const std::wstring& path);
    // Puts `to` into the slot that holds `from`, in one step under the key's lock, so that the
    // slot keeps its number. The slot, or -1 when no slot holds `from` or the write failed.
    int Rename(const std::wstring& from, const std::wstring& to);
    // The slot that holds the path, else the first free slot, written with the path: one step
    // under the key's lock, so that concurrent installations never share a slot. -1 when every
    // slot is taken or the list cannot be written.
    int Claim(const std::wstring& path);

    const std::wstring& Slot(int index) const { return slots_.at(size_t(index)); }
    void SetSlot(int index, const std::wstring& text) { slots_.at(size_t(index)) = text; }
    static bool IsFreeSlot(const std::wstring& text) { return text.size() < 3; }

    static std::wstring ValueName(int slot);
    // Unifies separators, collapses doubled separators and drops a trailing one.
    static std::wstring Normalize(const std::wstring& path);

private:
    void FillUnusableSlots();
    std::wstring InstallKey() const { return keyPath_ + L"\\Install"; }

    plat::RegRoot root_ = plat::RegRoot::LocalMachine;
    std::wstring keyPath_;
    bool open_ = false;
    std::array<std::wstring, kSlotCount> slots_;
};
