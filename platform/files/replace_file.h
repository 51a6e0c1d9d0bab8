#pragma once
// Replacing a whole file so that readers see either the old or the new content, and so that no
// other user can redirect the write: for the launcher's own files and for the tools that rewrite
// launchers and extract archives in folders that others may write to as well.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/files/folder_handle_cache.h"
#include "platform/files/write_behind.h"

namespace plat {

// The step at which a replacement failed: nothing could be made beside the target (no folder, no
// right to write in it), or the content could not be written or moved into place (a folder holds
// the target's name, say).
enum class ReplaceFailure { None, CannotCreate, CannotWrite };

// Writes the bytes to a fresh temporary file beside `path` (created exclusively, never through a
// link), gives it the permission bits of the regular file it replaces when that file is ours
// (0644 otherwise: another user's file must not choose who may write ours), syncs it, renames it
// over `path` and syncs the folder. A symlink at `path` is replaced itself, never followed. False
// with `error` (and `failure`, when given) set on any failure; the old file is then untouched and
// no temporary file is left.
bool ReplaceFileAtomically(const std::filesystem::path& path, const uint8_t* data, size_t size,
                           std::string& error, ReplaceFailure* failure = nullptr);

// Creates the folders of `relative` below the folder `root` (missing ones with mode 0755). Every
// folder on the way is opened without following a link, so a link planted anywhere below `root`,
// even while this runs, is refused instead of followed. `relative` holds no "..".
bool MakeFoldersBelow(const std::filesystem::path& root, const std::filesystem::path& relative,
                      std::string& error);

// ReplaceFileAtomically for the file `relative` below `root`, its folders made as by
// MakeFoldersBelow and held open while the file is written and renamed, so that the file lands
// inside `root` whatever another user changes below it meanwhile.
bool ReplaceFileBelow(const std::filesystem::path& root, const std::filesystem::path& relative,
                      const uint8_t* data, size_t size, std::string& error);

// A file replaced with content written in pieces, for content too large to hold in memory. The
// folders of the target are made and opened as by MakeFoldersBelow and held open; the content goes
// to a temporary beside the target, which Commit syncs and renames into place. Until then the old
// file stays untouched; a replacement that is not committed (failed or abandoned, also by the
// destructor) removes its temporary.
class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    bool Begin(const std::filesystem::path& root, const std::filesystem::path& relative,
               std::string& error);
    bool Write(const uint8_t* data, size_t size, std::string& error);
    // The permission bits the file gets at Commit instead of those Begin chose (applied as given:
    // the caller has masked them).
    void SetMode(unsigned mode) { mode_ = mode; }
    // Commit renames without syncing the file and its folder: for a caller that writes many files
    // and finds damaged ones by their content afterwards. Readers still see the old or the new
    // file.
    void LeaveUnsynced() { syncEach_ = false; }
    bool SyncsEach() const { return syncEach_; }
    // With LeaveUnsynced, for a caller that writes many files in a row: their bytes go to the
    // disk behind the writing and leave the cache (see write_behind.h). `behind` outlives this.
    void WriteBehindWith(WriteBehind* behind) { behind_ = behind; }
    // For a caller that writes many files below one root: the target's folder comes from
    // `folders` (whose root must be the `root` given to Begin) instead of being opened level by
    // level for each file. `folders` outlives this.
    void FoldersFrom(FolderHandleCache* folders) { folders_ = folders; }
    bool Commit(std::string& error);
    void Abandon();

    // The step and the system error code (errno) of the last failure.
    ReplaceFailure Failure() const { return failure_; }
    int SystemError() const { return systemError_; }

private:
    bool Fail(ReplaceFailure kind, int systemError, std::string text, std::string& error);

    int folder_ = -1;
    // The target's folder when it came from folders_ (folder_ is then its descriptor, not ours).
    std::shared_ptr<HeldFolder> heldFolder_;
    FolderHandleCache* folders_ = nullptr;
    int file_ = -1;
    unsigned mode_ = 0644;
    bool syncEach_ = true;
    WriteBehind* behind_ = nullptr;
    uint64_t written_ = 0;
    uint64_t handed_ = 0;
    std::string name_;
    std::string temporary_;
    std::filesystem::path shown_;
    ReplaceFailure failure_ = ReplaceFailure::None;
    int systemError_ = 0;
};

// The name of a temporary file for replacing `fileName`, written by process `writer`:
// "<fileName>.<writer>.<16 hex digits of unique>.tmp", or ".<writer>.<16 hex>.tmp" when that
// would not fit the longest name a folder takes. The writer's pid lets a later run tell the
// temporaries of killed writers from those still being written.
std::string ReplaceTemporaryName(const std::string& fileName, int writer, uint64_t unique);

// The writer's pid of a temporary that replacing `fileName` may leave beside it, or 0 when `name`
// is no such temporary. The short form names no target, so it counts for every file of the folder.
int ReplaceTemporaryWriter(const std::string& name, const std::string& fileName);

}  // namespace plat
