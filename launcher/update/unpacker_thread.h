#pragma once
// The unpacker: collects the downloaded parts of each file in the part store and, on its own
// thread, turns every finished file into installed files. A package (RAR or ZIP, chosen by its
// content) is read from its part file and each entry is decoded in pieces straight to its file,
// so memory does not grow with the size of a package or of an entry. Progress and the final
// result go to the logic window as posted messages:
//   eWindowsMessage_UnpackProgress: lParam = bytes unpacked so far (with the share of the package
//     being unpacked), at most one every 55 ms during a package and one after each file;
//   eWindowsMessage_UnpackResult: lParam 0 when every task is done and finishing was asked,
//     1 when a package cannot be read or unpacked, 2 when a file cannot be created or written.
// After a result other than 0 the logic thread reads the error text, code and current name
// (under Lock()); every failure stops the unpacker, and files written before it stay.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "common/sha256.h"
#include "launcher/net/thread_base.h"
#include "launcher/update/entry_writer.h"
#include "launcher/update/part_store.h"
#include "platform/threads/sync.h"
#include "window_system/window.h"

class CBuffer;
class CEntryWriter;
class CZipFile;
class ISimpleReadStream;

// How one entry of a package ended.
enum EntryStep : int { kWritten, kReaderFailed, kWriterFailed, kStopped };

// lParam of eWindowsMessage_UnpackResult.
enum UnpackResult : intptr_t {
    kUnpackDone = 0,
    kUnpackPackageFailed = 1,
    kUnpackWriteFailed = 2,
};

class CUnpackerThread : public NetEx::CThread {
public:
    struct Task {
        std::string source;  // part file path
        std::string target;  // name relative to the install folder; empty for packages
        bool isPackage = false;
        // The package's SHA-256 from a signed manifest: its bytes are checked before anything
        // in it is written.
        std::optional<Sha256Digest> sha256;
    };

    CUnpackerThread();
    // Stops the thread (waiting for it) before the members it uses go.
    ~CUnpackerThread() override;

    // Before the thread starts: the folder every file is written below, who receives the
    // messages, whether a file that cannot be written is skipped, and whether an added task wakes
    // the thread at once (false while downloaded files are only kept).
    void ConfigureUnpacker(const std::string& installFolder, plat::WindowHandle logicWindow,
                           bool tolerateWriteFailures, bool applyAsAdded);
    // Before the thread starts: where the unpacker's notes go (called on its thread).
    void SetLog(std::function<void(const std::string&)> log);
    // Before the thread starts, for a signed update: nothing is written before the download has
    // ended and every package's SHA-256 was checked, so that one package that is refused leaves
    // the installation as it was.
    void VerifyAllBeforeWriting() { verifyAllFirst_ = true; }
    // Before the thread starts, with VerifyAllBeforeWriting: called once on the unpacker's thread
    // when the packages were verified, before the first is written (`stop` is set at shutdown).
    void SetBeforeWriting(std::function<void(const std::atomic<bool>* stop)> work) {
        beforeWriting_ = std::move(work);
    }
    // Before the thread starts: every package is written by this thread alone (two write the
    // entries of a ZIP package that name distinct files, by default).
    void WriteWithOneThread() { twoThreads_ = false; }
    // The SHA-256 of the files of a signed manifest: each file written is checked against it.
    void SetFileDigests(std::shared_ptr<const FileDigestMap> digests);

    // Registers the file of the part file `path` (an existing part file counts as held) and
    // appends `length` bytes of `part` when given; the part's block is taken over and freed once
    // on disk. False when the unpacker stopped, the file is sealed, or the part cannot be
    // stored (PartStoreError says why; the part file keeps what it held).
    bool addFilePart(const std::string& path, CBuffer* part, uint32_t length);
    bool GetFilePartInfo(const std::string& path, uint64_t& length, uint32_t& checksum);
    // Forgets the held bytes of a file (its part file goes too) and unseals it.
    void ResetFilePart(const std::string& path);
    void SealFilePart(const std::string& path);
    // The whole file in memory, for small files (the launcher's own executable).
    bool ReadFilePart(const std::string& path, std::vector<uint8_t>& bytes);
    // Syncs the part files to disk.
    void FlushFileParts();
    std::string PartStoreError();
    // The unpacker stopped (after a failure, whose result message is on its way, or at
    // shutdown): it refuses every part and task from now on.
    bool IsStopped();

    void AddPackageTask(const std::string& path,
                        const std::optional<Sha256Digest>& sha256 = std::nullopt);
    void AddFileTask(const std::string& path, const std::string& target);
    // The download queue is empty: post the final result once every task is done.
    void FinishTasks();
    // The silent download ended: process the kept tasks now (and, when the final result went out
    // while they were kept, post it again once they are done).
    void setUnpack();
    // At shutdown: stops the unpacker and its thread (waiting at most 1000 ms).
    void AbortUnpack();

    // Results for the logic thread, read under the lock after a result message.
    plat::CriticalSection& Lock() { return lock_; }
    const std::string& GetErrorText() const { return errorText_; }
    uint32_t GetErrorCode() const { return errorCode_; }
    const std::string& GetCurrentName() const { return currentName_; }
    // Why the last failure happened, in words (beyond the fixed error text), for the log.
    const std::string& GetErrorDetail() const { return errorDetail_; }

    void Run() override;

private:
    void AddTask(Task task);
    bool ProcessTask(const Task& task);
    bool ProcessPackage(const Task& task, uint64_t length);
    // Checks the digest of every queued package (reported and false at the first that fails) and
    // marks them checked.
    bool VerifyQueuedPackages();
    // A queued package's digest is still to be checked (under lock_).
    bool UnverifiedQueued() const;
    // The package's bytes match the signed manifest's SHA-256 (reported when not).
    bool PackageMatchesDigest(const Task& task, ISimpleReadStream& stream, uint64_t length);
    bool UnpackRarPackage(const std::string& path, ISimpleReadStream* stream, uint64_t length);
    bool UnpackZipPackage(const std::string& path, ISimpleReadStream* stream, uint64_t length);
    // Writes one entry (a file or a folder) of a ZIP package; how it ended, reported by the caller
    // (the writer keeps why it failed). Called on the unpacker's thread and its helper.
    EntryStep WriteZipEntry(CZipFile& zip, int32_t index, CEntryWriter& writer, std::string& name);
    bool WriteFileTask(const Task& task, uint64_t length);
    // How an entry ended (see the pipe in unpacker_packages.cpp); false after reporting a failure
    // or on a stop. `failText` is the package's own error text for a damaged entry.
    bool EntryEnded(int step, const CEntryWriter& writer, const std::string& name,
                    const std::string& failText, const std::string& readerError);
    bool MakeEntryFolder(CEntryWriter& writer, const std::string& name,
                         const std::string& failText);
    // Logs an entry that the writer skipped because it names one of the launcher's own files.
    void NoteSkipped(const CEntryWriter& writer, const std::string& name,
                     const std::string& source);
    void NoteSkippedName(const std::string& name, const std::string& source);
    // A package holding a link entry is invalid as a whole: refused before anything is written.
    bool RefuseLinkPackage(const std::string& failText, const std::string& name);
    // A failed write or a refused name, reported with the fixed texts.
    bool ReportWriterFailure(const CEntryWriter& writer, const std::string& name,
                             const std::string& failText);
    void ReportUnpackError(const std::string& text, uint32_t code, intptr_t result,
                           bool stopEverything, const std::string& detail = {});
    // At most one message every 55 ms: the unpacked total plus done/count of the package.
    void Progress(uint64_t packageLength, uint64_t done, uint64_t count);
    bool Stopped();
    void SetCurrentName(const std::string& name);
    void Post(uint32_t message, intptr_t lParam);

    // Set before the thread starts, read only afterwards.
    std::string installFolder_;
    plat::WindowHandle logicWindow_ = plat::kNoWindow;
    std::function<void(const std::string&)> log_;

    plat::CriticalSection lock_;
    plat::Event wake_{true, false};
    bool stop_ = false;
    bool finishRequested_ = false;
    std::list<Task> tasks_;
    std::string errorText_;
    std::string errorDetail_;
    uint32_t errorCode_ = 0;
    std::string currentName_;
    CPartStore parts_;
    bool tolerateWriteFailures_ = false;
    bool applyAsAdded_ = true;
    // The final result went out while tasks were kept.
    bool finishedWhileKept_ = false;
    bool verifyAllFirst_ = false;
    std::function<void(const std::atomic<bool>*)> beforeWriting_;  // the unpacker's thread only
    std::atomic<bool> aborting_{false};
    std::shared_ptr<const FileDigestMap> fileDigests_;  // under lock_

    // Only the unpacker thread changes these (and ConfigureUnpacker before it starts).
    uint64_t unpackedTotal_ = 0;
    int64_t lastProgressMs_ = 0;
    // ZIP packages whose entries name distinct files are written by two threads.
    bool twoThreads_ = true;
    // The unpacker's thread only (and its helper, for the second): spans the packages of a run.
    plat::WriteBehind writeBehind_;
    plat::WriteBehind secondWriteBehind_;
};
