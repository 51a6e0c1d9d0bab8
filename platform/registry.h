#pragma once
// The registry store: a file-backed tree of keys with typed values (string, expandable string,
// DWORD). Each key is one file written atomically (temporary file + rename). Key paths use "\\"
// between components, as the system writes them. Tests point both roots at temporary folders.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plat {

enum class RegRoot { CurrentUser, LocalMachine };
enum class RegType { String, ExpandString, Dword };

struct RegValue {
    RegType type = RegType::String;
    std::wstring text;   // String and ExpandString
    uint32_t dword = 0;  // Dword
};

// Where each root lives on disk. Defaults: CurrentUser under $XDG_CONFIG_HOME (or ~/.config),
// LocalMachine under a root-owned folder. Tests call this before anything else.
void SetRegistryLocation(RegRoot root, const std::filesystem::path& folder);
std::filesystem::path GetRegistryLocation(RegRoot root);

// true when the key exists.
bool RegKeyExists(RegRoot root, const std::wstring& key);
// Creates the key (and its parents) or opens it for writing; false when it cannot be written.
bool RegCreateKey(RegRoot root, const std::wstring& key);
bool RegDeleteKey(RegRoot root, const std::wstring& key);  // with its subkeys

std::optional<RegValue> RegGetValue(RegRoot root, const std::wstring& key,
                                    const std::wstring& name);
bool RegSetValue(RegRoot root, const std::wstring& key, const std::wstring& name,
                 const RegValue& value);
bool RegDeleteValue(RegRoot root, const std::wstring& key, const std::wstring& name);
std::vector<std::wstring> RegListValues(RegRoot root, const std::wstring& key);

// How long a write waits for another process writing the same key: a bounded time, or not at
// all (a write that must never hold up its caller).
enum class RegWait { Bounded, NoWait };
using RegValueList = std::vector<std::pair<std::wstring, RegValue>>;
// All values of a key as one consistent read; nullopt when the key does not exist or its file
// cannot be read now (permission, descriptors), so that a caller never takes an unknown content
// for an empty one. A damaged key reads as a key without values.
std::optional<RegValueList> RegReadValues(RegRoot root, const std::wstring& key);
// Reads, changes and writes the values of an existing key in one step under its lock; nothing
// is written when change returns false. Fails at once for a process that may not write the key.
bool RegUpdateValues(RegRoot root, const std::wstring& key,
                     const std::function<bool(RegValueList& values)>& change,
                     RegWait wait = RegWait::Bounded);
std::vector<std::wstring> RegListSubkeys(RegRoot root, const std::wstring& key);

// Convenience forms.
std::optional<std::wstring> RegGetString(RegRoot root, const std::wstring& key,
                                         const std::wstring& name);
std::optional<uint32_t> RegGetDword(RegRoot root, const std::wstring& key,
                                    const std::wstring& name);
bool RegSetString(RegRoot root, const std::wstring& key, const std::wstring& name,
                  const std::wstring& text);
bool RegSetDword(RegRoot root, const std::wstring& key, const std::wstring& name, uint32_t value);

// Why the last failed call of this thread failed ("corrupt registry file ...", "no such key").
// A damaged key file reads as a key without values; the next write keeps a copy of it aside
// (".key.corrupt.<time>.*" in the key's folder) and starts the key afresh. A key file that
// cannot be read (permission, descriptors) is not damage: writes to it fail and change nothing.
std::string RegLastError();

}  // namespace plat
