#pragma once
// A named mutex shared between processes. It exists while any process holds a handle on it and
// vanishes when the last one closes it or ends (also when killed). Names starting with
// "Global\\" are machine-wide and live in the system runtime folder; others ("Local\\" or no
// prefix) in the user's runtime folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace plat {

class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(NamedMutex&& other) noexcept;
    NamedMutex& operator=(NamedMutex&& other) noexcept;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Creates the mutex or opens the existing one. *alreadyExisted tells which. Ownership is
    // taken only when initialOwner is set and the mutex is new, as the system does.
    static std::optional<NamedMutex> Create(const std::wstring& name, bool initialOwner,
                                            bool* alreadyExisted = nullptr);
    // Opens the mutex only when it exists.
    static std::optional<NamedMutex> Open(const std::wstring& name);

    bool IsValid() const { return presenceFd_ >= 0; }
    bool IsOwned() const { return owned_; }
    // Takes ownership, waiting up to timeoutMs (0xFFFFFFFF: no limit).
    bool Acquire(uint32_t timeoutMs);
    bool Release();
    void Close();

private:
    int presenceFd_ = -1;
    int ownerFd_ = -1;
    bool owned_ = false;
};

// true when some process holds the named mutex.
bool NamedMutexExists(const std::wstring& name);

// The file that stands for a named object: its folder chosen from the prefix, its name made
// safe (letters, digits, "-", "_", "{", "}" kept; everything else escaped; long names hashed).
// kind separates objects of different types that share a name ("mutex", "event").
std::filesystem::path NamedObjectPath(const std::wstring& name, const std::string& kind);

}  // namespace plat
