#pragma once
// String tables of the launcher: one CLauncherLang per configured language, loaded from its
// ".lso" file, and the table that holds them all and knows which one is current.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/archive/read_stream.h"

// One language: its strings (entry i is language string i) and names.
class CLauncherLang {
public:
    // Takes ownership of the stream; it is closed after Load.
    CLauncherLang(std::unique_ptr<ISimpleReadStream> stream, std::string longName, std::string code,
                  std::string localeName, int32_t id);
    virtual ~CLauncherLang();
    CLauncherLang(const CLauncherLang&) = delete;
    CLauncherLang& operator=(const CLauncherLang&) = delete;

    // Reads the table: count (not 0), reserved (0), then count entries of length + UTF-8 bytes.
    // Every size is checked against the bytes the stream holds, so a damaged file never makes
    // us read or allocate past its end. On failure the entries read so far stay.
    bool Load();

    uint32_t GetCount() const { return uint32_t(entries_.size()); }
    // The raw UTF-8 bytes of one entry ("" when out of range).
    const std::string& GetEntry(int32_t id) const;
    std::wstring GetString(int32_t id) const;

    const std::string& GetLongName() const { return longName_; }
    const std::string& GetCode() const { return code_; }
    const std::string& GetLocaleName() const { return localeName_; }
    int32_t GetId() const { return id_; }

private:
    std::vector<std::string> entries_;
    std::unique_ptr<ISimpleReadStream> stream_;
    std::string longName_;
    std::string code_;
    std::string localeName_;
    int32_t id_ = 0;
};

class CLauncherLangTable {
public:
    CLauncherLangTable() = default;
    virtual ~CLauncherLangTable();
    CLauncherLangTable(const CLauncherLangTable&) = delete;
    CLauncherLangTable& operator=(const CLauncherLangTable&) = delete;

    // Appends a loaded language. Fails (and drops it) when its entry count differs from the first
    // language's. The first language becomes the default and the current one.
    bool Append(std::unique_ptr<CLauncherLang> language);

    // Same index: true at once. Out of range: false. Otherwise the language becomes current and
    // its locale (when named) becomes the C runtime locale for dates and times only.
    bool SetCurrent(int32_t index);

    // Empty for no current language, a negative id or an id beyond the table.
    std::wstring GetString(int32_t id) const;

    int32_t GetCurrentIndex() const { return currentIndex_; }
    int32_t GetDefaultIndex() const { return defaultIndex_; }
    int32_t GetSize() const { return int32_t(languages_.size()); }
    const CLauncherLang* GetLanguage(int32_t index) const;

private:
    std::vector<std::unique_ptr<CLauncherLang>> languages_;
    int32_t defaultIndex_ = -1;
    int32_t currentIndex_ = -1;
};

// The process-wide table (null before it is created and after it is destroyed).
CLauncherLangTable* GetLanguageTable();
// Replaces any existing table with a new empty one and returns it.
CLauncherLangTable* CreateLanguageTable();
// Deletes the table with every language and clears the process-wide pointer.
void DestroyLanguageTable();
// Language string id of the process-wide table; empty when there is no table.
std::wstring GetString(int32_t id);
