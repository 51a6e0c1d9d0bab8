#pragma once
// Writes the entries of a package below the install folder, one file at a time in pieces. Names
// are resolved against the disk ignoring case; a name that is not a relative path inside the
// folder is refused, nothing is written through a link, and each file goes to a temporary beside
// its target that replaces the target only when the whole entry was written and checked, so an
// interrupted write never leaves a truncated file where a good one was.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/sha256.h"

#include "launcher/update/install_path_resolver.h"
#include "platform/files/replace_file.h"

using FileDigestMap = std::map<std::string, Sha256Digest>;

class CEntryWriter {
public:
    enum class Outcome {
        Written,       // also a failure that counts as written (see below)
        Refused,       // the name leaves the install folder or is no path at all
        CannotCreate,  // the file cannot be created
        CannotWrite,   // the file cannot be written or moved into place
    };

    // With tolerateWriteFailures, a file that cannot be created or written is skipped. Otherwise
    // such a file still counts as written when the one already there has the entry's size and
    // CRC-32.
    CEntryWriter(std::string installFolder, bool tolerateWriteFailures);
    // A writer for another thread that writes other entries of the same package: it resolves
    // names and makes folders through `sibling`'s view of the install folder (under a lock), so
    // that two spellings of a new folder never become two folders, and takes over its settings.
    // Its files go to the disk behind the writing only with WriteBehindWith of its own.
    struct SharingTargets {};
    CEntryWriter(const CEntryWriter& sibling, SharingTargets);

    // A folder entry ("a\b\" or "a/b/"): the folder and its missing parents are made.
    Outcome MakeFolder(const std::string& name);
    // Starts the file entry `name` of `size` bytes with CRC-32 `crc`; the file gets the
    // permission bits `mode` when given (already masked by entrymode), else those of the file it
    // replaces or 0644. Anything but Written ends the entry (nothing is left behind).
    Outcome Begin(const std::string& name, uint64_t size, uint32_t crc,
                  std::optional<uint32_t> mode = std::nullopt);
    // The next bytes of the current file; false when the entry fails (Failure tells how).
    bool Write(const uint8_t* data, size_t size);
    // All bytes were written and the reader checked them: the file replaces its target.
    Outcome Finish();
    // The reader failed: the current file is dropped and its target left as it was.
    void Abandon();
    // Files go into place without waiting for the disk: thousands of small files would otherwise
    // wait for it one by one. What a power loss damages, the next check finds by its CRC.
    void LeaveUnsynced() { replacement_.LeaveUnsynced(); }
    // With LeaveUnsynced: the files' bytes go to the disk behind the writing and leave the cache,
    // so that a large package does not fill the memory with pages it never reads again.
    void WriteBehindWith(plat::WriteBehind* behind) { replacement_.WriteBehindWith(behind); }
    // For the entries of a package: the launcher's own files (see launcher_own_files.h) are
    // never written, whatever the package holds; such an entry is skipped.
    void SkipLauncherFiles() { skipLauncherFiles_ = true; }
    // The SHA-256 of each file of a signed manifest, by its manifest path (lower case, "\\"):
    // such a file is checked as it is written and only put in place when it matches.
    void CheckDigests(std::shared_ptr<const FileDigestMap> digests) {
        digests_ = std::move(digests);
    }

    // The last MakeFolder or Begin named one of the launcher's own files: nothing was made, and
    // the entry's bytes are read and dropped (Written all the same).
    bool SkippedOwnFile() const { return skippedOwn_; }

    Outcome Failure() const { return failure_; }
    // What went wrong, in words, and the system error code (0 for refusals).
    const std::string& Why() const { return why_; }
    int SystemError() const { return systemError_; }

private:
    Outcome Fail(Outcome outcome, int systemError, std::string why);
    // Decides about a file that cannot be created or written: skipped or already right counts
    // as written (the rest of the entry is then only read), otherwise a failure.
    Outcome Tolerate(Outcome outcome, int systemError, std::string why);
    // The native path relative to the install folder.
    std::string RelativeOf(const std::string& native) const;

    // What the writers of one package share: the names on disk as resolved and made so far, and
    // the folders of the files written, kept open across entries (a package writes thousands of
    // files into a few folders).
    struct Targets {
        explicit Targets(const std::string& root) : resolver(root), folders(root) {}
        std::mutex lock;
        CInstallPathResolver resolver;
        plat::FolderHandleCache folders;
    };

    std::string root_;
    bool tolerate_;
    std::shared_ptr<Targets> targets_;
    plat::FileReplacement replacement_;
    ResolvedPath target_;
    uint64_t size_ = 0;
    uint32_t crc_ = 0;
    bool discarding_ = false;
    std::shared_ptr<const FileDigestMap> digests_;
    std::optional<Sha256Digest> expected_;
    Sha256 written_;
    bool skipLauncherFiles_ = false;
    bool skippedOwn_ = false;
    Outcome failure_ = Outcome::Written;
    std::string why_;
    int systemError_ = 0;
};
