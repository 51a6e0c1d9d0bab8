#pragma once
// The launcher log: one UTF-8 (or UTF-16LE) text file per run with CRLF line ends, plain lines,
// framed titles, separators and timestamps. Reached through one process-wide pointer that may be
// null; every caller skips logging when it is.
#include <string>

#include "common/file.h"
#include "platform/time/local_time.h"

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
    // The single place that touches the file. In UTF-8 mode the whole text is written and the
    // byte count is not used; otherwise byteCount bytes of the text's UTF-16LE form.
    virtual bool WriteRaw(int byteCount, const wchar_t* text);

    // Native (UTF-8) path form of Open.
    bool Open(const std::string& path);
    // Takes over a file already opened for this log (the claim of ChooseLogFileName), so the
    // name is never opened a second time.
    bool Open(plat::FileHandle&& claimed);
    // Narrow (UTF-8) convenience forms used throughout the launcher.
    bool WriteLine(const std::string& text, bool lineEnd = true);
    bool WriteLine(const char* text, bool lineEnd = true) {
        return WriteLine(std::string(text), lineEnd);
    }
    bool WriteLine(const wchar_t* text, bool lineEnd = true) {
        return WriteLine(std::wstring(text), lineEnd);
    }
    bool WriteTitle(const std::string& text, bool lineEnd);
    bool WriteTitle(const char* text, bool lineEnd) {
        return WriteTitle(std::string(text), lineEnd);
    }
    bool WriteTitle(const wchar_t* text, bool lineEnd) {
        return WriteTitle(std::wstring(text), lineEnd);
    }

private:
    // The shared frame of every write: closed -> false, muted -> true, text, line end, flush.
    bool WriteFramed(const std::wstring& text, bool lineEnd);
    bool WriteText(const std::wstring& text);

    CFile file_;
    bool muted_ = false;
    bool flush_ = true;
    bool utf8_ = false;
};

// The process-wide log pointer (null when there is no log).
extern CLogImplW* g_pLog;

// A value for the inside of one log line (a command line, a path): control characters other than
// the tab, and the Unicode line and paragraph separators, are shown as \xNN or \uNNNN, so that a
// value never starts a line of its own.
std::wstring ShowControlCharacters(const std::wstring& text);

// Builds the framed 80-character title line for a text (without the line end).
std::wstring BuildTitleLine(const std::wstring& text);

// Moves the *.log files of earlier runs into the newest dated folder below "<folder>logs/".
// Never replaces a file; a file whose hundred target names are all taken stays in place.
bool ArchiveOldLogs(const std::string& folderWithSlash);

// Chooses this run's log file name beside the executable (after archiving old logs) and claims
// it by creating the file exclusively, so two launchers started in the same second never share a
// file. Returns an empty string when every candidate name of this second is taken (or the folder
// cannot be written): the run then has no log, and no existing file is touched. The log must be
// written through `claimed` (the handle of that create): opening the name again would follow
// whatever another user put in its place meanwhile.
std::string ChooseLogFileName(const std::string& executablePath, plat::FileHandle* claimed);
std::string ChooseLogFileName(const std::string& executablePath, const plat::LocalTime& start,
                              plat::FileHandle* claimed = nullptr);
