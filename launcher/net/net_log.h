#pragma once
// CLog: the network log of one context, an 8-bit text file with a fixed entry layout (a title line
// filled to the line width and ending in a time stamp, label lines, blank lines), a cut-off for
// over-long blocks and numbered renaming of old files. CCypherLog (cypher_log.h) can also write it
// compressed and enciphered.
//
// Every write goes straight to the system (no buffer of our own), so an entry is in the file as
// soon as it is written: during a hang and after a crash the log shows everything up to there.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/files/file.h"

namespace NetEx {

class CLog {
public:
    CLog() = default;
    virtual ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // Writes min(length, largest block) bytes, then " ...block is too large..." when cut.
    virtual void Write(const void* bytes, uint32_t length);
    // Moves a non-empty file aside as NAME.000 .. NAME.099 (the first free one) and starts anew.
    virtual bool Rotate();
    // Opens for appending (creating the file and one level of folder); false when already open.
    // A name that holds anything but this user's own file with no other name (a planted link, a
    // pipe, another user's file, a hard link) is moved aside as by Rotate and a new file made, so
    // the log never writes through what someone else put there.
    virtual bool OpenA(const std::string& path);
    virtual bool OpenW(const std::wstring& path);
    virtual bool Close();

    void SetTimeCorrection(int64_t correctionMs, int32_t biasSeconds);
    // The title line; a null title gives a line of "=" characters and the time stamp.
    void WriteTitle(const char* title);
    void WriteText(const std::string& text);
    void WriteNumber(uint64_t value);
    // A label line: the six-character label, the value, CR LF.
    void WriteLabel(const char* label, const std::string& value);
    void EndEntry();
    // Low 32 bits of the file's size; 0 when not open.
    int32_t FileSize();

    bool IsOpen() const { return file_.IsValid(); }
    void SetFlush(bool flush) { flush_ = flush; }
    void SetLargestBlock(uint32_t bytes) { largestBlock_ = bytes; }
    // The time stamp text as it would be written now (cached for a second).
    const std::string& TimeStamp();

    static constexpr char kTooLarge[] = " ...block is too large...";

protected:
    // Writes to the file as they are (no cut, no encipherment).
    void WriteRaw(const void* bytes, size_t length);
    bool OpenFile(const std::string& path);
    // Moves the file name aside as NAME.000 .. NAME.099 (the first free one); links are moved as
    // links, never followed.
    void MoveAside();

    plat::FileHandle file_;
    std::wstring folderW_;
    std::string folder_;
    std::string fileName_;
    bool flush_ = true;
    int32_t lineWidth_ = 90;
    std::string fill_ = " " + std::string(90, '=');
    int32_t blankLines_ = 1;
    uint32_t largestBlock_ = 0;

private:
    struct TimeStamper {
        std::string text;
        std::string zone;
        int64_t builtAt = 0;
        int64_t correctionMs = 0;
        bool built = false;
    };
    std::unique_ptr<TimeStamper> stamper_;
};

// The time-stamp text for a moment and correction (exposed for tests).
std::string FormatLogTimeStamp(int64_t nowMs, int64_t correctionMs, const std::string& zone);
// "GMT+1", "GMT-5:30" ... for a bias in seconds; empty for 0.
std::string FormatTimeZone(int32_t biasSeconds);

}  // namespace NetEx
