#pragma once
// One open file of the system. The closed value is an invalid handle; every operation on it fails.
#include <cstdint>
#include <string>

namespace plat {

enum class FileOpen {
    ReadExisting,     // read, open existing
    WriteAlways,      // write, create always (truncates)
    ReadWriteAlways,  // read and write, open always (creates when absent)
    CreateNew         // read and write, only when the file does not exist yet (atomic claim)
};

class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool Open(const std::string& path, FileOpen mode);
    bool IsValid() const { return fd_ >= 0; }
    bool Close();
    // Reads up to count bytes; *got receives the number read (0 at the end).
    bool Read(void* buffer, uint32_t count, uint32_t* got);
    // Writes all count bytes; a short write is a failure.
    bool Write(const void* data, uint32_t count);
    bool Seek(int64_t position);
    bool SetEndOfFile();
    int64_t Size() const;  // -1 on failure
    bool Flush();
    // The system error code of the last failed call on this handle (errno value).
    int LastError() const { return lastError_; }

private:
    int fd_ = -1;
    int lastError_ = 0;
};

// Moves a file to a new name in one step, never replacing an existing target (false with
// EEXIST then). Symlinks are moved as links, never followed.
bool MoveFileNoReplace(const std::string& from, const std::string& to);

// errno of the calling thread, for reporting a failed open in the system's words.
int LastSystemError();

}  // namespace plat
