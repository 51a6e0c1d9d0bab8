#pragma once
// The launcher log: one UTF-8 (or UTF-16LE) text file per run with CRLF line ends, plain lines,
// framed titles, separators and timestamps. Reached through one process-wide pointer that may be
// null; every caller skips logging when it is.
#include <string>

#include "common/file.h"

class CLogImplW {
public:
    CLogImplW() = default;
    virtual ~CLogImplW();
    CLogImplW(const CLogImplW&) = delete;
    CLogImplW& operator=(const CLogImplW&) = delete;

    virtual bool Open(const wchar_t* fileName);
    virtual bool Close();
    virtual bool IsOpen() const;
    virtual bool Truncate();
    virtual bool WriteTitle(const std::wstring& text, bool lineEnd);
    virtual bool WriteSeparator();
    virtual bool WriteLine(const std::wstring& text, bool lineEnd = true);
    virtual bool WriteTimestamp();
    virtual bool WriteTimestampTitle();
    virtual bool WriteNewLines(int count);
    virtual bool SetMuted(bool muted);
    virtual bool IsMuted() const { return muted_; }
    virtual void SetFlush(bool flush) { flush_ = flush; }
    virtual void SetUtf8(bool utf8) { utf8_ = utf8; }
    // The single place that touches the file.
    virtual bool WriteRaw(int byteCount, const wchar_t* text);

    // Narrow (UTF-8) convenience forms used throughout the launcher.
    bool WriteLine(const std::string& text, bool lineEnd = true);
    bool WriteTitle(const std::string& text, bool lineEnd);

private:
    CFile file_;
    bool muted_ = false;
    bool flush_ = true;
    bool utf8_ = false;
};

// The process-wide log pointer (null when there is no log).
extern CLogImplW* g_pLog;

// Builds the framed 80-character title line for a text (without the line end).
std::wstring BuildTitleLine(const std::wstring& text);

// Moves the *.log files of earlier runs into the newest dated folder below "<folder>logs/".
bool ArchiveOldLogs(const std::string& folderWithSlash);

// Chooses this run's log file name beside the executable (after archiving old logs).
// Returns an empty string when every candidate name of this second is taken.
std::string ChooseLogFileName(const std::string& executablePath);
