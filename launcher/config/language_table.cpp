/*
 * Holds each language's strings and the process-wide table of languages. Load reads a language's
 * length-prefixed entries once, checks every size against the bytes left in the stream, then
 * closes the stream. The table accepts only languages with the first one's entry count and tracks
 * the default and current indices. Making a language current also sets the C runtime's time
 * locale, and the free functions manage the single global table.
 */
#include "launcher/config/language_table.h"

#include <clocale>

#include "platform/text/text.h"

namespace {

std::unique_ptr<CLauncherLangTable> g_languageTable;

bool ReadUint32(ISimpleReadStream& stream, uint32_t& value) {
    uint8_t bytes[4];
    if (!stream.Read(bytes, 4))
        return false;
    // Little-endian: bytes 04 03 02 01 read as 0x01020304.
    value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
            uint32_t(bytes[3]) << 24;
    return true;
}

// Bytes between the current position and the end; -1 when the stream cannot tell.
int64_t RemainingBytes(ISimpleReadStream& stream) {
    const int32_t position = stream.Tell();
    // Seeking to the end and back measures the size without reading, and the caller's position is
    // restored.
    if (position < 0 || !stream.Seek(0, kSeekFromEnd))
        return -1;
    const int32_t end = stream.Tell();
    if (!stream.Seek(position, kSeekFromStart) || end < position)
        return -1;
    return int64_t(end) - position;
}

// A locale named the Windows way ("de-DE") is also tried the POSIX way ("de_DE.UTF-8").
void SetTimeLocale(const std::string& name) {
    // setlocale returns null when the name is not available, and then the POSIX form is tried.
    if (std::setlocale(LC_TIME, name.c_str()))
        return;
    std::string posix = name;
    for (char& c : posix) {
        if (c == '-')
            c = '_';
    }
    // Example: "de-DE" fails, becomes "de_DE", then "de_DE.UTF-8"; a name that already has a dot
    // keeps its own encoding.
    if (posix.find('.') == std::string::npos)
        posix += ".UTF-8";
    std::setlocale(LC_TIME, posix.c_str());
}

}  // namespace

CLauncherLang::CLauncherLang(std::unique_ptr<ISimpleReadStream> stream, std::string longName,
                             std::string code, std::string localeName, int32_t id)
    : stream_(std::move(stream)),
      longName_(std::move(longName)),
      code_(std::move(code)),
      localeName_(std::move(localeName)),
      id_(id) {}

CLauncherLang::~CLauncherLang() = default;

bool CLauncherLang::Load() {
    if (!stream_)
        return false;
    entries_.clear();
    int64_t remaining = RemainingBytes(*stream_);
    uint32_t count = 0;
    uint32_t reserved = 0;
    // Each entry needs at least its 4-byte length, which bounds the count by the file size.
    if (remaining < 8 || !ReadUint32(*stream_, count) || !ReadUint32(*stream_, reserved) ||
        count == 0 || reserved != 0 || count > (remaining - 8) / 4) {
        stream_->Close();
        return false;
    }
    remaining -= 8;
    entries_.resize(count);
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        uint32_t length = 0;
        // remaining is int64_t, so subtracting never wraps, and the length <= remaining test
        // limits each allocation to what the stream holds.
        ok = remaining >= 4 && ReadUint32(*stream_, length);
        remaining -= 4;
        ok = ok && length <= remaining;
        if (ok && length > 0) {
            entries_[i].resize(length);
            ok = stream_->Read(reinterpret_cast<uint8_t*>(entries_[i].data()), int32_t(length));
            remaining -= length;
        }
    }
    stream_->Close();
    return ok;
}

const std::string& CLauncherLang::GetEntry(int32_t id) const {
    // A static empty string lets out-of-range ids return a reference that stays valid.
    static const std::string kEmpty;
    if (id < 0 || uint32_t(id) >= entries_.size())
        return kEmpty;
    return entries_[size_t(id)];
}

std::wstring CLauncherLang::GetString(int32_t id) const {
    return plat::FromUtf8(GetEntry(id));
}

CLauncherLangTable::~CLauncherLangTable() = default;

bool CLauncherLangTable::Append(std::unique_ptr<CLauncherLang> language) {
    if (!language)
        return false;
    // Equal counts mean any string id works whichever language is current.
    if (!languages_.empty() && languages_.front()->GetCount() != language->GetCount()) {
        return false;
    }
    languages_.push_back(std::move(language));
    if (languages_.size() == 1) {
        // Only the first append sets the default, and SetCurrent(0) applies its time locale.
        defaultIndex_ = 0;
        SetCurrent(0);
    }
    return true;
}

bool CLauncherLangTable::SetCurrent(int32_t index) {
    // The early return skips setting the locale again when the same language is chosen.
    if (index == currentIndex_)
        return true;
    if (index < 0 || index >= GetSize())
        return false;
    currentIndex_ = index;
    const std::string& locale = languages_[size_t(index)]->GetLocaleName();
    if (!locale.empty())
        SetTimeLocale(locale);
    return true;
}

std::wstring CLauncherLangTable::GetString(int32_t id) const {
    const CLauncherLang* current = GetLanguage(currentIndex_);
    return current ? current->GetString(id) : std::wstring();
}

const CLauncherLang* CLauncherLangTable::GetLanguage(int32_t index) const {
    if (index < 0 || index >= GetSize())
        return nullptr;
    return languages_[size_t(index)].get();
}

CLauncherLangTable* GetLanguageTable() {
    return g_languageTable.get();
}

CLauncherLangTable* CreateLanguageTable() {
    // Assigning destroys any earlier table and all its languages, so pointers taken from it are no
    // longer valid.
    g_languageTable = std::make_unique<CLauncherLangTable>();
    return g_languageTable.get();
}

void DestroyLanguageTable() {
    g_languageTable.reset();
}

std::wstring GetString(int32_t id) {
    return g_languageTable ? g_languageTable->GetString(id) : std::wstring();
}
