#include "common/log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <tuple>
#include <vector>

#include "platform/text/text.h"

CLogImplW* g_pLog = nullptr;

namespace {

constexpr int kLineWidth = 80;
constexpr int kMaxNewLines = 10;
constexpr int kNameCandidates = 100;
const wchar_t kLineEnd[] = L"\r\n";

std::wstring FormatDateTime(const plat::LocalTime& t, bool withColon) {
    char text[64];
    std::snprintf(text, sizeof text,
                  withColon ? "%d/%d/%d -- %02d:%02d:%02d  :" : "%d/%d/%d -- %02d:%02d:%02d", t.day,
                  t.month, t.year, t.hour, t.minute, t.second);
    return plat::FromUtf8(text);
}

}  // namespace

std::wstring ShowControlCharacters(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        const uint32_t cp = uint32_t(c);
        const bool control = (cp < 0x20 && c != L'\t') || (cp >= 0x7F && cp <= 0x9F);
        if (control || cp == 0x2028 || cp == 0x2029) {
            char code[8];
            std::snprintf(code, sizeof code, cp <= 0xFF ? "\\x%02X" : "\\u%04X", unsigned(cp));
            out += plat::FromUtf8(code);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::wstring BuildTitleLine(const std::wstring& text) {
    const size_t n = plat::Utf16Length(text);  // titles are measured in UTF-16 units
    if (n + 4 < size_t(kLineWidth)) {
        const size_t left = (kLineWidth - 2 - n) / 2;
        const size_t right = kLineWidth - left - n - 2;
        return std::wstring(left, L'=') + L' ' + text + L' ' + std::wstring(right, L'=');
    }
    return L"=== " + text + L" ===";
}

CLogImplW::~CLogImplW() {
    Close();
}

bool CLogImplW::Open(const wchar_t* fileName) {
    if (!fileName)
        return false;
    return Open(plat::ToUtf8(fileName));
}

bool CLogImplW::Open(const std::string& path) {
    if (path.empty() || file_.IsOpen())
        return false;
    if (!file_.OpenAlways(path))
        return false;
    if (!Truncate()) {
        file_.Close();
        return false;
    }
    return true;
}

bool CLogImplW::Open(plat::FileHandle&& claimed) {
    if (!claimed.IsValid() || file_.IsOpen())
        return false;
    file_.Handle() = std::move(claimed);
    if (!Truncate()) {
        file_.Close();
        return false;
    }
    return true;
}

bool CLogImplW::Close() {
    if (!file_.IsOpen())
        return false;
    return file_.Close();
}

bool CLogImplW::IsOpen() const {
    return file_.IsOpen();
}

bool CLogImplW::Truncate() {
    if (!file_.IsOpen())
        return false;
    return file_.Handle().Seek(0) && file_.Handle().SetEndOfFile();
}

bool CLogImplW::WriteRaw(int byteCount, const wchar_t* text) {
    if (!file_.IsOpen() || !text)
        return false;
    if (utf8_) {
        const std::string bytes = plat::ToUtf8(std::wstring(text));
        return bytes.empty() || file_.Handle().Write(bytes.data(), uint32_t(bytes.size()));
    }
    if (byteCount <= 0)
        return byteCount == 0;
    const std::vector<uint8_t> bytes = plat::ToUtf16Le(std::wstring(text));
    // Never read past the text, whatever count the caller passed.
    const size_t count = std::min(bytes.size(), size_t(byteCount));
    return count == 0 || file_.Handle().Write(bytes.data(), uint32_t(count));
}

bool CLogImplW::WriteText(const std::wstring& text) {
    return WriteRaw(int(plat::Utf16Length(text) * 2), text.c_str());
}

bool CLogImplW::WriteFramed(const std::wstring& text, bool lineEnd) {
    if (!file_.IsOpen())
        return false;
    if (muted_)
        return true;
    bool ok = WriteText(text);
    if (ok && lineEnd)
        ok = WriteText(kLineEnd);
    if (flush_)
        file_.Handle().Flush();
    return ok;
}

bool CLogImplW::WriteTitle(const std::wstring& text, bool lineEnd) {
    return WriteFramed(BuildTitleLine(text), lineEnd);
}

bool CLogImplW::WriteSeparator() {
    return WriteFramed(std::wstring(kLineWidth, L'='), true);
}

bool CLogImplW::WriteLine(const std::wstring& text, bool lineEnd) {
    return WriteFramed(text, lineEnd);
}

bool CLogImplW::WriteTimestamp() {
    return WriteFramed(FormatDateTime(plat::LocalTimeNow(), true), false);
}

bool CLogImplW::WriteTimestampTitle() {
    return WriteTitle(FormatDateTime(plat::LocalTimeNow(), false), true);
}

bool CLogImplW::WriteNewLines(int count) {
    if (count < 1 || count > kMaxNewLines)
        return false;
    std::wstring ends;
    for (int i = 0; i < count; ++i)
        ends += kLineEnd;
    return WriteFramed(ends, false);
}

bool CLogImplW::SetMuted(bool muted) {
    if (muted_ == muted)
        return false;
    muted_ = muted;
    return true;
}

bool CLogImplW::WriteLine(const std::string& text, bool lineEnd) {
    // Plain ASCII (a whole manifest, mostly) reads the same in UTF-8 after the round trip through
    // wide characters: it is written as it stands.
    if (utf8_ && std::all_of(text.begin(), text.end(), [](char c) {
            return c != 0 && static_cast<unsigned char>(c) < 0x80;
        })) {
        if (!file_.IsOpen())
            return false;
        if (muted_)
            return true;
        bool ok = text.empty() || file_.Handle().Write(text.data(), uint32_t(text.size()));
        if (ok && lineEnd)
            ok = WriteText(kLineEnd);
        if (flush_)
            file_.Handle().Flush();
        return ok;
    }
    // A long text (a whole manifest) goes in pieces: converted at once it would be held three
    // times over in wide characters, each taking four bytes.
    constexpr size_t kPiece = 64 * 1024;
    if (text.size() <= kPiece)
        return WriteLine(plat::FromUtf8(text), lineEnd);
    bool ok = true;
    for (size_t at = 0; ok && at < text.size();) {
        size_t end = std::min(text.size(), at + kPiece);
        // Never inside a character: each piece converts as the whole would.
        while (end < text.size() && end > at && (uint8_t(text[end]) & 0xC0) == 0x80)
            --end;
        if (end == at)
            end = std::min(text.size(), at + kPiece);
        ok = WriteFramed(plat::FromUtf8(text.substr(at, end - at)), false);
        at = end;
    }
    return ok && (!lineEnd || WriteFramed(std::wstring(), true));
}

bool CLogImplW::WriteTitle(const std::string& text, bool lineEnd) {
    return WriteTitle(plat::FromUtf8(text), lineEnd);
}

namespace {

namespace fs = std::filesystem;

using DateKey = std::tuple<int, int, int, int, int, int>;

bool AllDigits(const std::string& text, size_t from, size_t count) {
    if (text.size() < from + count)
        return false;
    for (size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// "YYYYMMDD_hhmmss." at the start of a dated archive folder name.
std::optional<DateKey> ParseDatedFolder(const std::string& name) {
    if (!AllDigits(name, 0, 8) || name.size() < 16 || name[8] != '_' || !AllDigits(name, 9, 6) ||
        name[15] != '.')
        return std::nullopt;
    auto number = [&](size_t at, size_t count) { return std::stoi(name.substr(at, count)); };
    const int year = number(0, 4), month = number(4, 2), day = number(6, 2);
    const int hour = number(9, 2), minute = number(11, 2), second = number(13, 2);
    // Only dates the archive's date encoding can hold count.
    if (year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;
    // That encoding keeps seconds in steps of two, so folders one second apart are equally new.
    return DateKey{year, month, day, hour, minute, second / 2};
}

bool HasLogExtension(const std::string& name) {
    if (name.size() < 4)
        return false;
    return plat::EqualsNoCase(name.substr(name.size() - 4), std::string(".log"));
}

std::string CandidateName(const std::string& folder, const plat::LocalTime& t, int index,
                          const std::string& fileName) {
    char suffix[16] = "";
    if (index > 0)
        std::snprintf(suffix, sizeof suffix, "_%d", index);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return folder + stamp + suffix + "." + fileName + ".log";
}

}  // namespace

bool ArchiveOldLogs(const std::string& folderWithSlash) {
    std::error_code ec;
    const std::string logsFolder = folderWithSlash + "logs/";
    std::optional<DateKey> newestKey;
    std::string newestName;
    for (fs::directory_iterator it(logsFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // A link is never an archive folder, wherever it points.
        if (it->is_symlink(typeError) || !it->is_directory(typeError))
            continue;
        const std::string name = it->path().filename().string();
        auto key = ParseDatedFolder(name);
        if (!key)
            continue;
        // Ties go to the lower name so the choice never depends on listing order.
        if (!newestKey || *key > *newestKey || (*key == *newestKey && name < newestName)) {
            newestKey = key;
            newestName = name;
        }
    }
    if (!newestKey)
        return true;

    // Moves go through folders opened without following links, so a "logs" or dated folder
    // swapped for a link (to another user's folder) is refused instead of written into.
    plat::FolderHandle source, logs, dated;
    if (!source.Open(folderWithSlash) || !source.OpenChild("logs", logs) ||
        !logs.OpenChild(newestName, dated))
        return false;
    const std::string prefix = newestName.substr(newestName.rfind('.') + 1) + ".";

    std::vector<std::string> names;
    for (fs::directory_iterator it(folderWithSlash, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // Only plain files are archived; links and folders stay where they are.
        if (!it->is_regular_file(typeError) || it->is_symlink(typeError))
            continue;
        const std::string name = it->path().filename().string();
        if (HasLogExtension(name))
            names.push_back(name);
    }
    for (const std::string& name : names) {
        const size_t dot = name.rfind('.');
        const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
        for (int i = 0; i < kNameCandidates; ++i) {
            const std::string target =
                prefix + base + (i == 0 ? "" : "(" + std::to_string(i) + ")") + ".log";
            if (source.MoveNoReplace(name, dated, target))
                break;
            // Taken (by an earlier run, or another launcher archiving now): try the next name;
            // any other failure leaves the file in place.
            if (plat::LastSystemError() != EEXIST)
                break;
        }
    }
    return true;
}

std::string ChooseLogFileName(const std::string& executablePath, plat::FileHandle* claimed) {
    return ChooseLogFileName(executablePath, plat::LocalTimeNow(), claimed);
}

std::string ChooseLogFileName(const std::string& executablePath, const plat::LocalTime& start,
                              plat::FileHandle* claimed) {
    const size_t slash = executablePath.rfind('/');
    if (slash == std::string::npos)
        return executablePath + ".log";
    const std::string folder = executablePath.substr(0, slash + 1);
    const std::string fileName = executablePath.substr(slash + 1);
    ArchiveOldLogs(folder);
    for (int i = 0; i < kNameCandidates; ++i) {
        const std::string name = CandidateName(folder, start, i, fileName);
        CFile claim;
        if (claim.CreateNew(name)) {
            if (claimed)
                *claimed = std::move(claim.Handle());
            return name;
        }
        if (claim.Handle().LastError() != EEXIST)
            return std::string();
    }
    return std::string();
}
