#pragma once
// One open file of the system. The closed value is an invalid handle; every operation on it fails.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/folder_listing.h"

namespace plat {

// The modes that write never open a file through a link at its name (ELOOP then). No mode opens
// a pipe or waits for one (ENXIO), and reading takes regular files only, never a device.
enum class FileOpen {
    ReadExisting,        // read, open existing regular file
    ReadExistingNoLink,  // as ReadExisting, but a link at the name is refused (ELOOP)
    WriteAlways,         // write, create always (truncates)
    ReadWriteAlways,     // read and write, open always (creates when absent)
    CreateNew            // read and write, only when the name is free (atomic claim; never a link)
};

// What tells one state of a file from another without reading it: a write changes its times, a
// replacement its inode.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;  // since the epoch
    int64_t changedNs = 0;   // status change, since the epoch
    bool operator==(const FileIdentity&) const = default;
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
    // Reads up to count bytes at `offset` without moving the file position (*got receives the
    // number read, short only at the end). Several threads may read through one handle at once:
    // it keeps no position and no error of its own (the error code goes to *error when given).
    bool ReadAt(uint64_t offset, void* buffer, uint32_t count, uint32_t* got,
                int* error = nullptr) const;
    // Writes all count bytes; a short write is a failure.
    bool Write(const void* data, uint32_t count);
    bool Seek(int64_t position);
    bool SetEndOfFile();
    int64_t Size() const;  // -1 on failure
    // The identity of the open file itself; false on failure.
    bool Identity(FileIdentity& out) const;
    // The permission bits (07777) of the open file itself; -1 on failure.
    int PermissionBits() const;
    // True when the open file is a regular file of this process's user with no other name (no
    // hard link elsewhere): a file nobody else can have planted or pointed at another file.
    bool IsOwnSoleFile() const;
    // Tells the system the file will be read once from start to end, so that it reads ahead and
    // does not keep the pages cached afterwards. Only a hint: nothing fails without it.
    void AdviseSequentialOnce();
    bool Flush();
    // Gives the owner write access to the open file. Works on the file this handle holds, so a
    // link put in place of its name afterwards changes nothing.
    bool MakeWritable();
    // Sets the permission bits (07777 at most) of the open file itself, never of whatever its
    // name may point to by now.
    bool SetMode(uint32_t mode);
    // The system error code of the last failed call on this handle (errno value).
    int LastError() const { return lastError_; }

private:
    friend class FolderHandle;
    // Open, with a relative `path` taken from the folder `at` (AT_FDCWD: the working folder).
    bool OpenAt(int at, const std::string& path, FileOpen mode);

    int fd_ = -1;
    int lastError_ = 0;
};

// The identity of the regular file at `path`, without opening it and never through a link at the
// name (a link, a folder or anything else gives false).
bool RegularFileIdentity(const std::string& path, FileIdentity& out);

// RegularFileIdentity for many files, most of them beside the one asked for before: the last
// file's folder stays open, so that a file in it is looked up by its own name alone (a folder
// renamed away meanwhile is still the one looked in until a file of another folder is asked for).
// For one thread at a time.
class FileIdentities {
public:
    FileIdentities() = default;
    ~FileIdentities();
    FileIdentities(const FileIdentities&) = delete;
    FileIdentities& operator=(const FileIdentities&) = delete;

    bool RegularFileIdentity(const std::string& path, FileIdentity& out);

private:
    std::string folder_;
    int fd_ = -1;
    bool opened_ = false;  // folder_ was opened (fd_ may still be -1: it could not be)
};

// Moves a file to a new name in one step, never replacing an existing target (false with
// EEXIST then). Symlinks are moved as links, never followed.
bool MoveFileNoReplace(const std::string& from, const std::string& to);

// Removes a name: a link goes, never what it points to. true when the name is gone.
bool RemoveFileName(const std::string& path);

// Creates a new folder that only its owner can enter (mode 0700 from the start, so nobody can put
// anything into it before it is private). false when the name exists (EEXIST) or on failure.
bool CreatePrivateFolder(const std::string& path);

// true when the path is a folder itself (not a link to one) owned by this process's user.
bool IsOwnFolder(const std::string& path);

// true when nobody but root can change the regular file (or folder, as asked) at the absolute
// path, nor put another in its place: it and every folder on its way belong to root, none is a
// link, and none lets group or others write (a folder that does must be sticky, so that only root
// may rename the root-owned name below it).
enum class RootAloneKind { File, Folder };
bool IsChangeableByRootAlone(const std::string& absolutePath,
                             RootAloneKind kind = RootAloneKind::File);

// An open folder, reached without following a link at its own name, so that moves made relative
// to it land in that folder even if a name on the way is swapped for a link afterwards.
class FolderHandle {
public:
    FolderHandle() = default;
    ~FolderHandle();
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    // Opens a folder by path. Only its last name is refused when it is a link (the path above it
    // is the caller's, such as the launcher's own folder).
    bool Open(const std::string& path);
    // Opens a folder inside this one; false when the name is a link or not a folder.
    bool OpenChild(const std::string& name, FolderHandle& child) const;
    // Opens the file `name` of this folder as FileHandle::Open does (a link at the name is
    // refused by the modes that refuse one there); the folder is this one whatever its path
    // names by now.
    bool OpenFile(const std::string& name, FileOpen mode, FileHandle& file) const;
    bool IsValid() const { return fd_ >= 0; }

    // Moves `name` of this folder to `newName` in `target`, never replacing what the target name
    // holds (false with EEXIST then). A link is moved as a link.
    bool MoveNoReplace(const std::string& name, const FolderHandle& target,
                       const std::string& newName) const;

    // The names in this folder with their kinds, links not followed ("." and ".." left out).
    bool List(std::vector<FolderEntry>& out) const;
    // Removes a name of this folder that is not a folder: a link goes, never what it points to.
    // true when the name is gone.
    bool RemoveFile(const std::string& name) const;
    // Removes an empty folder of this folder (never a link); false when it is not empty.
    bool RemoveEmptyFolder(const std::string& name) const;

    // Opens a folder by walking from "/" one name at a time; false when any name on the way is a
    // link or not a folder. The path must be absolute and plain (no "." or ".." names).
    bool OpenWithoutLinks(const std::string& absolutePath);
    // Creates a folder of this folder with the given mode bits (before the umask).
    bool CreateFolder(const std::string& name, uint32_t mode) const;
    // Gives this folder itself an owner, group and mode (set-group-id included).
    bool SetRights(uint32_t uid, uint32_t gid, uint32_t mode) const;
    // Gives a regular file of this folder an owner, group and mode: executableMode when the file
    // has an execute bit now, fileMode otherwise. A link, anything that is not a regular file, and
    // a file with other hard links (it could be a system file linked in) are left alone (false).
    bool SetFileRights(const std::string& name, uint32_t uid, uint32_t gid, uint32_t fileMode,
                       uint32_t executableMode) const;
    // Replaces the file `name` of this folder with the bytes (mode as given, owner the caller):
    // written beside it under a fresh name, synced and renamed over it, so readers see the old or
    // the new file. Whatever held the temporary name goes first; links are never followed.
    bool ReplaceFile(const std::string& name, const uint8_t* data, size_t size, uint32_t mode,
                     std::string& error) const;
    // Reads the whole regular file `name` of this folder into out, never through a link at the
    // name. false with errno ELOOP (a link), EINVAL (not a regular file), EMLINK (the file has
    // other names too, so its content is not this folder's alone) or EFBIG (more than maxBytes).
    bool ReadFile(const std::string& name, size_t maxBytes, std::vector<uint8_t>& out) const;
    // True when name is a regular file of this folder (a link at the name is not).
    bool HoldsFile(const std::string& name) const;
    // True only when this folder holds nothing at all under the name (not even a link).
    bool LacksName(const std::string& name) const;
    // The user who owns this folder; false when it cannot be read.
    bool OwnerId(uint32_t* uid) const;
    // The identity of this folder itself (device, inode, times); false when it cannot be read.
    bool Identity(FileIdentity& out) const;

private:
    friend bool IsChangeableByRootAlone(const std::string& absolutePath, RootAloneKind kind);
    int fd_ = -1;
};

// errno of the calling thread, for reporting a failed open in the system's words.
int LastSystemError();

}  // namespace plat
