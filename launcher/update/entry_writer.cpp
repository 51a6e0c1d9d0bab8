/*
 * Writes package entries below the install folder. Each entry name is cleaned, then resolved
 * against the disk under the lock of the Targets shared with sibling writers. Missing folders are
 * made and noted at once, and a file's bytes stream into a FileReplacement that only Finish
 * commits. Callers run Begin, then Write repeatedly, then Finish or Abandon; folder entries use
 * MakeFolder. A failure is latched in failure_, so later Writes return false and Finish returns
 * it. Tolerate turns a create or write failure into discarding the rest of the entry when failures
 * are tolerated or the existing file already matches.
 */
#include "launcher/update/entry_writer.h"

#include <cerrno>

#include "common/file.h"
#include "launcher/update/launcher_own_files.h"
#include "platform/files/file.h"
#include "platform/text/text.h"

namespace {

// Archive names use "\" or "/" and may double a separator; the install path resolver takes
// single "\" separators.
std::string CleanName(const std::string& name, bool dropQuotes) {
    // Example: "a//b/c" becomes "a\b\c"; with dropQuotes, every '"' is also dropped. A single
    // leading separator is kept.
    std::string clean;
    clean.reserve(name.size());
    for (char c : name) {
        if (dropQuotes && c == '"')
            continue;
        if (c == '/')
            c = '\\';
        // Collapses a run of separators into one, since '/' was already turned into '\'.
        if (c == '\\' && !clean.empty() && clean.back() == '\\')
            continue;
        clean += c;
    }
    return clean;
}

// What a player does about a name in the way, which no run may remove: it may be theirs (a folder
// that kept their files when the game's file took its place, a link they made).
constexpr const char* kMoveItAway =
    "; move it out of the installation folder and start the launcher again";

// The system error that the thing standing in a path's way gives when written through.
int BlockedError(plat::FolderEntryKind blocker, bool wantFolder) {
    switch (blocker) {
        case plat::FolderEntryKind::Link:
            return ELOOP;
        case plat::FolderEntryKind::Folder:
            return wantFolder ? EEXIST : EISDIR;
        case plat::FolderEntryKind::File:
        case plat::FolderEntryKind::Other:
            return wantFolder ? ENOTDIR : EEXIST;
    }
    // Reached only for a value outside the four enumerators.
    return EEXIST;
}

// The file at `path` has exactly `size` bytes whose CRC-32 is `crc`.
bool HoldsContent(const std::string& path, uint64_t size, uint32_t crc) {
    {
        // A file of another size is told apart without reading it.
        plat::FileHandle file;
        // Only a file of the right size is read in full; the handle closes at the end of this
        // block, before FileSizeAndCrc opens the file again.
        if (!file.Open(path, plat::FileOpen::ReadExisting) || file.Size() != int64_t(size))
            return false;
    }
    uint64_t held = 0;
    uint32_t heldCrc = 0;
    return FileSizeAndCrc(path, held, heldCrc) && held == size && heldCrc == crc;
}

std::string TrimmedFolder(std::string folder) {
    // Drops trailing '/' but never empties the path: "/opt/game//" becomes "/opt/game", while "/"
    // stays "/". RelativeOf relies on root_ having no trailing separator.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

bool IsOwnFile(const std::string& cleanName) {
    // Built once, on the first call from any writer.
    static const std::set<std::string> kOwnNames = LauncherOwnNames(kInstalledLauncherName);
    return IsLauncherOwnPath(cleanName, kOwnNames);
}

}  // namespace

CEntryWriter::CEntryWriter(std::string installFolder, bool tolerateWriteFailures)
    : root_(TrimmedFolder(std::move(installFolder))),
      tolerate_(tolerateWriteFailures),
      targets_(std::make_shared<Targets>(root_)) {
    // The replacement opens its temporaries through the folder cache shared with sibling writers.
    replacement_.FoldersFrom(&targets_->folders);
}

CEntryWriter::CEntryWriter(const CEntryWriter& sibling, SharingTargets)
    : root_(sibling.root_),
      tolerate_(sibling.tolerate_),
      targets_(sibling.targets_),
      digests_(sibling.digests_),
      skipLauncherFiles_(sibling.skipLauncherFiles_) {
    replacement_.FoldersFrom(&targets_->folders);
    // Only the unsynced setting is carried over; write-behind must be set on each writer.
    if (!sibling.replacement_.SyncsEach())
        replacement_.LeaveUnsynced();
}

CEntryWriter::Outcome CEntryWriter::Fail(Outcome outcome, int systemError, std::string why) {
    // The temporary is dropped and discarding cleared, so Write now returns false through failure_
    // and Finish returns this outcome.
    replacement_.Abandon();
    discarding_ = false;
    failure_ = outcome;
    systemError_ = systemError;
    why_ = std::move(why);
    return outcome;
}

CEntryWriter::Outcome CEntryWriter::Tolerate(Outcome outcome, int systemError, std::string why) {
    replacement_.Abandon();
    // The existing file is checked only when the target resolved to a file; tolerated failures
    // never set failure_.
    if (tolerate_ ||
        (target_.state == ResolvedState::File && HoldsContent(target_.native, size_, crc_))) {
        discarding_ = true;
        return Outcome::Written;
    }
    return Fail(outcome, systemError, std::move(why));
}

std::string CEntryWriter::RelativeOf(const std::string& native) const {
    // Example: root "/opt/game" and native "/opt/game/a/b" give "a/b". This assumes native starts
    // with root_ followed by one separator.
    return native.substr(root_.size() + 1);
}

CEntryWriter::Outcome CEntryWriter::MakeFolder(const std::string& name) {
    failure_ = Outcome::Written;
    skippedOwn_ = false;
    std::string clean = CleanName(name, true);
    // "a\b\" resolves as "a\b".
    while (!clean.empty() && clean.back() == '\\')
        clean.pop_back();
    std::lock_guard<std::mutex> hold(targets_->lock);
    const ResolvedPath folder = targets_->resolver.ResolveFolder(clean);
    // A refused name still fails, even when it would name one of the launcher's files.
    if (skipLauncherFiles_ && folder.state != ResolvedState::Refused && IsOwnFile(clean)) {
        skippedOwn_ = true;
        return Outcome::Written;
    }
    switch (folder.state) {
        case ResolvedState::File:
            // Nothing is made for this state; it counts as done.
            return Outcome::Written;
        case ResolvedState::Refused:
            return Fail(Outcome::Refused, 0,
                        "the entry \"" + name + "\" is refused: " + folder.why);
        case ResolvedState::Blocked:
            return Fail(
                Outcome::CannotCreate, BlockedError(folder.blocker, true),
                "cannot create the folder of \"" + name + "\": " + folder.why + kMoveItAway);
        case ResolvedState::Missing:
            break;
    }
    std::string error;
    int failed = 0;
    if (!targets_->folders.Open(RelativeOf(folder.native), error, failed))
        return Fail(Outcome::CannotCreate, failed, error);
    // Later names resolved by any sibling writer see the new folder.
    targets_->resolver.NoteCreated(folder);
    return Outcome::Written;
}

CEntryWriter::Outcome CEntryWriter::Begin(const std::string& name, uint64_t size, uint32_t crc,
                                          std::optional<uint32_t> mode) {
    // Drops any temporary left by an entry that was neither finished nor abandoned.
    replacement_.Abandon();
    failure_ = Outcome::Written;
    discarding_ = false;
    skippedOwn_ = false;
    size_ = size;
    crc_ = crc;
    const std::string clean = CleanName(name, false);
    expected_.reset();
    if (digests_) {
        const auto found = digests_->find(plat::AsciiLower(clean));
        if (found != digests_->end()) {
            expected_ = found->second;
            // Final also resets the hasher, so bytes of an earlier entry never count toward this
            // one.
            written_.Final();  // starts it afresh
        }
    }
    {
        std::lock_guard<std::mutex> hold(targets_->lock);
        target_ = targets_->resolver.Resolve(clean);
        // The folders of a new path are made and noted at once, while no other writer of the
        // package can resolve a name meanwhile; the file itself is noted once it is in place.
        if (target_.state == ResolvedState::Missing &&
            target_.firstMissingKind == plat::FolderEntryKind::Folder &&
            !(skipLauncherFiles_ && IsOwnFile(clean))) {
            std::string error;
            int failed = 0;
            const std::string relative = RelativeOf(target_.native);
            // A name with no '/' lies directly in the root, and there is no parent to make.
            const size_t slash = relative.rfind('/');
            if (slash != std::string::npos &&
                !targets_->folders.Open(relative.substr(0, slash), error, failed))
                return Tolerate(Outcome::CannotCreate, failed, error);
            targets_->resolver.NoteCreated(target_);
        }
    }
    // Own files skip the folder creation above as well, so nothing at all is made for them.
    if (skipLauncherFiles_ && target_.state != ResolvedState::Refused && IsOwnFile(clean)) {
        skippedOwn_ = true;
        discarding_ = true;
        return Outcome::Written;
    }
    switch (target_.state) {
        case ResolvedState::Refused:
            return Fail(Outcome::Refused, 0,
                        "the entry \"" + name + "\" is refused: " + target_.why);
        case ResolvedState::Blocked:
            return Tolerate(Outcome::CannotCreate, BlockedError(target_.blocker, false),
                            "cannot create \"" + name + "\": " + target_.why + kMoveItAway);
        case ResolvedState::File:
        case ResolvedState::Missing:
            break;
    }
    std::string error;
    // Creates the temporary beside the target; the target stays untouched until Commit.
    if (!replacement_.Begin(root_, RelativeOf(target_.native), error))
        return Tolerate(Outcome::CannotCreate, replacement_.SystemError(), error);
    if (mode)
        replacement_.SetMode(*mode);
    return Outcome::Written;
}

bool CEntryWriter::Write(const uint8_t* data, size_t size) {
    if (failure_ != Outcome::Written)
        return false;
    if (discarding_)
        return true;
    std::string error;
    if (replacement_.Write(data, size, error)) {
        if (expected_)
            written_.Update(data, size);
        return true;
    }
    // Tolerate may switch to discarding, and then the caller keeps feeding bytes as if they were
    // written.
    return Tolerate(Outcome::CannotWrite, replacement_.SystemError(), error) == Outcome::Written;
}

CEntryWriter::Outcome CEntryWriter::Finish() {
    // Returns a failure latched by Begin or Write without touching the disk.
    if (failure_ != Outcome::Written)
        return failure_;
    if (discarding_) {
        discarding_ = false;
        return Outcome::Written;
    }
    // A digest mismatch goes to Fail, not Tolerate, so neither tolerance nor matching content on
    // disk lets the file through.
    if (expected_ && written_.Final() != *expected_)
        return Fail(Outcome::Refused, 0,
                    "the file \"" + RelativeOf(target_.native) +
                        "\" is not the one the signed manifest gives (its SHA-256 differs); it "
                        "is not put in place");
    std::string error;
    if (!replacement_.Commit(error))
        return Tolerate(Outcome::CannotWrite, replacement_.SystemError(), error);
    // When the first missing part was a folder, Begin already noted the path; otherwise the new
    // file is noted only once it is in place.
    if (target_.firstMissingKind != plat::FolderEntryKind::Folder) {
        std::lock_guard<std::mutex> hold(targets_->lock);
        targets_->resolver.NoteCreated(target_);
    }
    return Outcome::Written;
}

void CEntryWriter::Abandon() {
    // failure_ is left as it is; the next Begin or MakeFolder resets it.
    replacement_.Abandon();
    discarding_ = false;
}
