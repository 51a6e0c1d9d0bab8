/*
 * Writes a context's network log as a text file. CLog opens or claims the file, then writes title,
 * text and label lines and entry ends through Write, which cuts blocks longer than largestBlock_.
 * Each title line ends in a time stamp built by FormatLogTimeStamp and cached for up to a second
 * in a TimeStamper created on first use. OpenFile and Rotate move an old file aside under a
 * numbered name before creating a new one; both rely on fileName_ being set first.
 */
#include "launcher/net/net_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/text/text.h"
#include "platform/time/clock.h"

namespace NetEx {

namespace fs = std::filesystem;

namespace {

std::string TwoDigits(int value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

std::string FormatCorrection(int64_t correctionMs) {
    const uint64_t amountMs =
        correctionMs < 0 ? uint64_t(0) - uint64_t(correctionMs) : uint64_t(correctionMs);
    const bool belowSecond = amountMs < 1000;
    // A positive correction is shown with '-', a negative one with '+', and anything under a
    // second as "+0".
    const char sign = correctionMs < 0 || belowSecond ? '+' : '-';
    std::string amount;
    if (belowSecond) {
        amount = "0";
    } else {
        uint64_t seconds = amountMs / 1000;
        // Whole seconds are split greedily into 360-day years, 30-day months, days, hours, minutes
        // and seconds, skipping zero parts; +3,723,000 ms gives "[-1 h 2 m 3 s]L S", and months
        // and minutes both print as "m".
        const uint64_t sizes[] = {360ull * 86400, 30ull * 86400, 86400, 3600, 60, 1};
        const char* units[] = {"y", "m", "d", "h", "m", "s"};
        for (int i = 0; i < 6; ++i) {
            const uint64_t part = seconds / sizes[i];
            seconds %= sizes[i];
            if (part != 0)
                amount += std::to_string(part) + " " + units[i] + " ";
        }
        if (!amount.empty())
            amount.pop_back();
    }
    return std::string("[") + sign + amount + "]L S";
}

}  // namespace

std::string FormatTimeZone(int32_t biasSeconds) {
    if (biasSeconds == 0)
        return {};
    const int64_t amount = biasSeconds < 0 ? -int64_t(biasSeconds) : biasSeconds;
    // A bias of zero or less reads '+': -19800 gives "GMT+5:30" and 3600 gives "GMT-1", with
    // minutes only when the bias is not whole hours.
    std::string zone =
        std::string("GMT") + (biasSeconds <= 0 ? '+' : '-') + std::to_string(amount / 3600);
    const int64_t minutes = amount % 3600 / 60;
    if (minutes != 0)
        zone += ":" + TwoDigits(static_cast<int>(minutes));
    return zone;
}

std::string FormatLogTimeStamp(int64_t nowMs, int64_t correctionMs, const std::string& zone) {
    std::string text = " ";
    if (correctionMs != 0)
        text += FormatCorrection(correctionMs);
    text += "[";
    if (!zone.empty())
        text += zone + " ";
    plat::LocalTime local;
    // The moment is shifted by the correction before conversion; if conversion fails, the brackets
    // hold only the zone, if any.
    if (plat::ToLocalTime(nowMs + correctionMs, local)) {
        text += TwoDigits(local.day) + "." + TwoDigits(local.month) + "." +
                std::to_string(local.year) + " " + TwoDigits(local.hour) + ":" +
                TwoDigits(local.minute) + ":" + TwoDigits(local.second);
    }
    return text + "]";
}

CLog::~CLog() {
    CLog::Close();
}

bool CLog::OpenFile(const std::string& path) {
    // A fresh name is claimed whole; an existing one is used only when it is our own file.
    if (file_.Open(path, plat::FileOpen::CreateNew))
        return true;
    // Only an existing name (EEXIST) is reopened; IsOwnSoleFile decides whether it is appended to
    // from its end or closed and moved aside.
    if (file_.LastError() == EEXIST && file_.Open(path, plat::FileOpen::ReadWriteAlways)) {
        if (file_.IsOwnSoleFile())
            return file_.Seek(file_.Size());
        file_.Close();
    }
    // This is also reached when the first open failed for another reason; MoveAside renames
    // fileName_, not path, so fileName_ must already be set.
    MoveAside();
    return file_.Open(path, plat::FileOpen::CreateNew);
}

void CLog::MoveAside() {
    // Suffixes .000 to .099 are tried in order; a taken one (EEXIST) moves on, while success or
    // any other error ends the loop, and after 100 taken names the file stays where it is.
    for (int n = 0; n < 100; ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%03d", n);
        if (plat::MoveFileNoReplace(fileName_, fileName_ + suffix))
            return;
        if (plat::LastSystemError() != EEXIST)
            return;
    }
}

bool CLog::OpenA(const std::string& path) {
    if (file_.IsValid())
        return false;
    fileName_ = path;
    // A backslash is looked for first, so in a path with both kinds the last backslash wins even
    // when a slash follows it.
    size_t separator = path.rfind('\\');
    if (separator == std::string::npos)
        separator = path.rfind('/');
    if (separator != std::string::npos) {
        folder_ = path.substr(0, separator + 1);
        std::error_code ec;
        fs::create_directory(folder_, ec);
    }
    return OpenFile(path);
}

bool CLog::OpenW(const std::wstring& path) {
    if (file_.IsValid())
        return false;
    fileName_ = plat::ToUtf8(path);
    size_t separator = path.rfind(L'\\');
    if (separator == std::wstring::npos)
        separator = path.rfind(L'/');
    if (separator != std::wstring::npos) {
        folderW_ = path.substr(0, separator + 1);
        std::error_code ec;
        fs::create_directory(fs::path(plat::ToUtf8(folderW_)), ec);
    }
    return OpenFile(plat::ToUtf8(path));
}

bool CLog::Close() {
    folderW_.clear();
    return file_.Close();
}

bool CLog::Rotate() {
    if (!file_.IsValid() || fileName_.empty())
        return false;
    if (FileSize() == 0)
        return true;
    file_.Close();
    MoveAside();
    return file_.Open(fileName_, plat::FileOpen::CreateNew);
}

void CLog::WriteRaw(const void* bytes, size_t length) {
    if (file_.IsValid() && length != 0)
        (void)file_.Write(bytes, static_cast<uint32_t>(length));  // write failures are ignored
}

void CLog::Write(const void* bytes, uint32_t length) {
    if (!file_.IsValid())
        return;
    // A largestBlock_ of 0 means no limit; with 4096 and a 5000-byte block, 4096 bytes are
    // written, then the marker without its terminating null.
    const bool cut = largestBlock_ != 0 && length > largestBlock_;
    WriteRaw(bytes, cut ? largestBlock_ : length);
    if (cut)
        WriteRaw(kTooLarge, sizeof kTooLarge - 1);
}

void CLog::SetTimeCorrection(int64_t correctionMs, int32_t biasSeconds) {
    if (!stamper_)
        stamper_ = std::make_unique<TimeStamper>();
    stamper_->correctionMs = correctionMs;
    stamper_->zone = FormatTimeZone(biasSeconds);
    stamper_->built = false;
}

const std::string& CLog::TimeStamp() {
    if (!stamper_)
        stamper_ = std::make_unique<TimeStamper>();
    const int64_t now = plat::SystemTimeMs();
    // The text is rebuilt when it was never built or when a second has passed, so a clock that
    // moves back keeps the old text until it is a second past builtAt.
    if (!stamper_->built || now - stamper_->builtAt >= 1000) {
        stamper_->text = FormatLogTimeStamp(now, stamper_->correctionMs, stamper_->zone);
        stamper_->builtAt = now;
        stamper_->built = true;
    }
    return stamper_->text;
}

void CLog::WriteTitle(const char* title) {
    if (!file_.IsValid())
        return;
    const std::string stamp = TimeStamp();
    const std::string name = title ? title : "";
    // The fill gets what the line width leaves, at least 3; width 90, a 7-character title and a
    // 22-character stamp give 61: fill_'s space and then 60 '='.
    const int64_t width = int64_t(lineWidth_) - int64_t(name.size()) - int64_t(stamp.size());
    const size_t count = static_cast<size_t>(std::max<int64_t>(3, width));
    // A null title skips fill_'s leading space so the line is all '='; the loop pads with '=' when
    // fill_ is too short.
    const size_t start = title ? 0 : 1;
    std::string fill = fill_.substr(start, count);
    while (fill.size() < count)
        fill += '=';
    const std::string line = name + fill + stamp + "\r\n";
    Write(line.data(), static_cast<uint32_t>(line.size()));
}

void CLog::WriteText(const std::string& text) {
    const std::string line = text + "\r\n";
    Write(line.data(), static_cast<uint32_t>(line.size()));
}

void CLog::WriteNumber(uint64_t value) {
    WriteText(std::to_string(value));
}

void CLog::WriteLabel(const char* label, const std::string& value) {
    WriteText(std::string(label) + value);
}

void CLog::EndEntry() {
    for (int32_t i = 0; i < blankLines_; ++i)
        Write("\r\n", 2);
    // Each write is with the system already; flushing puts the entry on the disk.
    if (flush_ && file_.IsValid())
        file_.Flush();
}

int32_t CLog::FileSize() {
    const int64_t size = file_.Size();
    // A negative size reads as 0, and larger sizes keep only their low 32 bits.
    return size < 0 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(size));
}

}  // namespace NetEx
