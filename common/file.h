#pragma once
// Owner of one open file (the closed value when none), with the open modes the system uses.
#include <cstdint>
#include <string>

#include "platform/file.h"

class CFile {
public:
    CFile() = default;
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // read, share read, open existing
    bool OpenRead(const std::string& path);
    // write, no sharing, create always (replaces the content)
    bool CreateWrite(const std::string& path);
    // read and write, share read, open always (the log)
    bool OpenAlways(const std::string& path);

    bool IsOpen() const { return handle_.IsValid(); }
    bool Close();
    plat::FileHandle& Handle() { return handle_; }

private:
    plat::FileHandle handle_;
};

// true when the file can be opened for reading (the handle is closed at once).
bool FileExists(const std::string& path);
