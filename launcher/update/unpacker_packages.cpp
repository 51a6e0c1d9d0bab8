// The unpacker thread's work on one task: reading a package from its part file and writing its
// entries, or writing a plain file.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "common/archive/rar_file.h"
#include "common/archive/read_stream.h"
#include "common/archive/zip_file.h"
#include "launcher/core/private_messages.h"
#include "launcher/update/entry_writer.h"
#include "launcher/update/unpacker_thread.h"
#include "platform/text/text.h"

namespace {

// Progress is posted only when more than this has passed since the last post.
constexpr int64_t kProgressIntervalMs = 55;
// Plain files are copied in 64 KiB pieces and packages hashed in 1 MiB pieces; both fit the
// int32_t that a read takes.
constexpr uint32_t kFilePiece = 64 * 1024;
constexpr uint32_t kDigestPiece = 1024 * 1024;
// A package of fewer entries is written by one thread: a second one would cost more to start than
// it takes over.
constexpr int32_t kFewestEntriesForTwoThreads = 8;

// Report texts, most of them joined with the package path or the entry name.
const char kOpenFailed[] = "pkg/bin file can not be open";
const char kRarOpenFailed[] = "pkg(rar) file error or empty : ";
const char kRarEntryFailed[] = "pkg(rar) unpack error : ";
const char kZipOpenFailed[] = "pkg file error or empty : ";
const char kZipEntryFailed[] = "pkg unpack error : ";
const char kCannotCreate[] = "unpacker: file can't be create : ";
const char kCannotWrite[] = "unpacker: file can't be write : ";

// A steady clock, so a change of the system time neither holds back nor rushes the progress posts.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Carries one file entry from a reader to the writer. The file is started with the first piece
// (or at the end, for an empty entry), so a reader that learns an entry's name only as it steps
// to it can hand its pieces straight on.
class CEntryPipe {
public:
    // stopped is asked before a file is begun, so no file is created once the thread has been told
    // to stop.
    CEntryPipe(CEntryWriter& writer, std::function<bool()> stopped)
        : writer_(writer), stopped_(std::move(stopped)) {}

    // Resets the flags as well, so one pipe serves entry after entry. The RAR loop first calls it
    // with an empty name, and again once the entry's name is known.
    void Expect(const std::string& name, uint64_t size, uint32_t crc,
                std::optional<uint32_t> mode = std::nullopt) {
        name_ = name;
        size_ = size;
        crc_ = crc;
        mode_ = mode;
        begun_ = writerFailed_ = stopped_seen_ = false;
    }
    bool Begun() const { return begun_; }

    // False tells the reader to stop feeding, and the cause stays in writerFailed_ or
    // stopped_seen_ for Complete.
    bool Put(const uint8_t* data, size_t size) {
        if (!begun_ && !Start())
            return false;
        if (!writer_.Write(data, size)) {
            writerFailed_ = true;
            return false;
        }
        return true;
    }

    // A stop outranks a writer failure, which outranks a reader failure, and only a reader failure
    // abandons the writer here. An entry of zero bytes never saw Put, so its file is begun here
    // and Finish writes it empty.
    EntryStep Complete(bool readerOk) {
        if (stopped_seen_)
            return kStopped;
        if (writerFailed_)
            return kWriterFailed;
        if (!readerOk) {
            writer_.Abandon();
            return kReaderFailed;
        }
        if (!begun_ && !Start())
            return stopped_seen_ ? kStopped : kWriterFailed;
        return writer_.Finish() == CEntryWriter::Outcome::Written ? kWritten : kWriterFailed;
    }

private:
    bool Start() {
        // begun_ stays false after a stop, so Begun() still says that no file was started.
        if (stopped_()) {
            stopped_seen_ = true;
            return false;
        }
        begun_ = true;
        if (writer_.Begin(name_, size_, crc_, mode_) != CEntryWriter::Outcome::Written) {
            writerFailed_ = true;
            return false;
        }
        return true;
    }

    CEntryWriter& writer_;
    std::function<bool()> stopped_;
    std::string name_;
    uint64_t size_ = 0;
    uint32_t crc_ = 0;
    std::optional<uint32_t> mode_;
    bool begun_ = false;
    bool writerFailed_ = false;
    bool stopped_seen_ = false;
};

// No two entries name the same file, in any spelling, and no file stands where another entry
// needs a folder: written in any order, they give what writing them in the package's order gives.
bool EntriesAreDistinct(const CZipFile& zip) {
    // Names are compared lowercased, with '/' as '\\', doubled separators as one and trailing ones
    // dropped, so "Data//A.TXT" and "data\\a.txt" clash. Every prefix before a separator is a
    // folder, so a file "data" beside "data/x.txt" also fails.
    std::set<std::string> files;
    std::set<std::string> folders;
    for (int32_t i = 0; i < zip.GetEntryCount(); ++i) {
        const std::string entry = zip.GetEntryName(i);
        const bool folder = !entry.empty() && (entry.back() == '/' || entry.back() == '\\');
        std::string name;
        for (char c : plat::AsciiLower(entry)) {
            // A folder entry's name is made without its quotes.
            if (folder && c == '"')
                continue;
            if (c == '/')
                c = '\\';
            // A doubled separator names the same file.
            if (c != '\\' || name.empty() || name.back() != '\\')
                name += c;
        }
        while (!name.empty() && name.back() == '\\')
            name.pop_back();
        // For "a\\b\\c" this adds "a" and "a\\b".
        for (size_t slash = name.find('\\'); slash != std::string::npos;
             slash = name.find('\\', slash + 1))
            folders.insert(name.substr(0, slash));
        if (folder)
            folders.insert(name);
        else if (!files.insert(name).second)
            return false;
    }
    for (const std::string& file : files)
        if (folders.count(file))
            return false;
    return true;
}

}  // namespace

// The current package's share is estimated from entries, not bytes. packageLength 1,000,000 with
// done 3 of count 10 adds 300,000 to unpackedTotal_; a count of 0 adds nothing.
void CUnpackerThread::Progress(uint64_t packageLength, uint64_t done, uint64_t count) {
    const int64_t now = NowMs();
    if (now - lastProgressMs_ <= kProgressIntervalMs)
        return;
    lastProgressMs_ = now;
    const float share = count == 0 ? 0.0f : float(packageLength) * float(done) / float(count);
    Post(eWindowsMessage_UnpackProgress, intptr_t(unpackedTotal_) + intptr_t(share));
}

bool CUnpackerThread::ReportWriterFailure(const CEntryWriter& writer, const std::string& name,
                                          const std::string& failText) {
    // The name is set first so the report names the entry. The result is always false, so callers
    // can return it as their own.
    SetCurrentName(name);
    switch (writer.Failure()) {
        case CEntryWriter::Outcome::Refused:
            ReportUnpackError(failText, 0, kUnpackPackageFailed, true, writer.Why());
            break;
        case CEntryWriter::Outcome::CannotCreate:
            ReportUnpackError(kCannotCreate + name, uint32_t(writer.SystemError()),
                              kUnpackWriteFailed, true, writer.Why());
            break;
        case CEntryWriter::Outcome::CannotWrite:
        case CEntryWriter::Outcome::Written:
            ReportUnpackError(kCannotWrite + name, uint32_t(writer.SystemError()),
                              kUnpackWriteFailed, true, writer.Why());
            break;
    }
    return false;
}

// Turns a pipe's step into go on or stop: only kWritten goes on, and a stop ends without a report.
// readerError is used only for a reader failure.
bool CUnpackerThread::EntryEnded(int step, const CEntryWriter& writer, const std::string& name,
                                 const std::string& failText, const std::string& readerError) {
    switch (EntryStep(step)) {
        case kWritten:
            return true;
        case kStopped:
            return false;
        case kWriterFailed:
            return ReportWriterFailure(writer, name, failText);
        case kReaderFailed:
            ReportUnpackError(failText, 0, kUnpackPackageFailed, true, readerError);
            return false;
    }
    return false;
}

bool CUnpackerThread::RefuseLinkPackage(const std::string& failText, const std::string& name) {
    ReportUnpackError(failText, 0, kUnpackPackageFailed, true,
                      "the entry " + name + " is a symbolic link, which a package may not hold");
    return false;
}

void CUnpackerThread::NoteSkipped(const CEntryWriter& writer, const std::string& name,
                                  const std::string& source) {
    // Only entries the writer left alone because they are the launcher's own file are logged.
    if (writer.SkippedOwnFile())
        NoteSkippedName(name, source);
}

void CUnpackerThread::NoteSkippedName(const std::string& name, const std::string& source) {
    // With no log callback, the skip goes unrecorded.
    if (log_)
        log_("Unpacker: skipped \"" + name + "\" of " + source +
             ": the launcher's own file is never replaced by a package");
}

bool CUnpackerThread::MakeEntryFolder(CEntryWriter& writer, const std::string& name,
                                      const std::string& failText) {
    // A folder that cannot be made fails the files below it; only a refused name ends here.
    if (writer.MakeFolder(name) == CEntryWriter::Outcome::Refused)
        return ReportWriterFailure(writer, name, failText);
    return true;
}

// Writes the entries in archive order on this thread alone. A package holding any symbolic link is
// refused before anything is written.
bool CUnpackerThread::UnpackRarPackage(const std::string& path, ISimpleReadStream* stream,
                                       uint64_t length) {
    const std::string failText = kRarEntryFailed + path;
    CRarFile rar;
    if (!rar.Open(stream)) {
        ReportUnpackError(kRarOpenFailed + path, 0, kUnpackPackageFailed, true,
                          rar.GetLastErrorText());
        return false;
    }
    if (!rar.GetFirstLinkName().empty())
        return RefuseLinkPackage(kRarOpenFailed + path, rar.GetFirstLinkName());
    const uint64_t count = uint64_t(rar.GetEntryCount());
    // Counting from 1 lets a progress post include the entry about to be written.
    uint64_t done = 1;
    CEntryWriter writer(installFolder_, tolerateWriteFailures_);
    writer.LeaveUnsynced();
    writer.WriteBehindWith(&writeBehind_);
    writer.SkipLauncherFiles();
    {
        // fileDigests_ is handed to the writer only while lock_ is held.
        plat::CriticalSectionLock hold(lock_);
        writer.CheckDigests(fileDigests_);
    }
    CEntryPipe pipe(writer, [this] { return Stopped(); });
    for (;;) {
        if (Stopped())
            return false;
        Progress(length, done, count);
        pipe.Expect(std::string(), 0, 0);
        // The name is known only once the reader has stepped to the entry, so the first data piece
        // sets the pipe's name, size, CRC and mode.
        const bool stepped = rar.ExtractNextTo([&](const uint8_t* data, size_t size) {
            if (!pipe.Begun()) {
                pipe.Expect(rar.GetCurrentName(), rar.GetCurrentSize(), rar.GetCurrentCrc(),
                            rar.GetCurrentMode());
                SetCurrentName(rar.GetCurrentName());
            }
            return pipe.Put(data, size);
        });
        const std::string name = rar.GetCurrentName();
        SetCurrentName(name);
        // A successful step with no name is the end of the archive.
        if (stepped && name.empty())
            return true;
        // RAR folder names end in a backslash; a folder uses no pipe and adds nothing to the
        // progress count.
        if (stepped && name.back() == '\\') {
            if (!MakeEntryFolder(writer, name, failText))
                return false;
            NoteSkipped(writer, name, path);
            continue;
        }
        // An entry that gave no data, whether empty or failed before its first piece, takes its
        // details here.
        if (!pipe.Begun())
            pipe.Expect(name, rar.GetCurrentSize(), rar.GetCurrentCrc(), rar.GetCurrentMode());
        // A failed step counts as a reader failure, unless the pipe already saw a stop or a writer
        // failure.
        if (!EntryEnded(pipe.Complete(stepped), writer, name, failText, rar.GetLastErrorText()))
            return false;
        NoteSkipped(writer, name, path);
        ++done;
    }
}

EntryStep CUnpackerThread::WriteZipEntry(CZipFile& zip, int32_t index, CEntryWriter& writer,
                                         std::string& name) {
    // name is handed back even on failure, so the caller can report it.
    name = zip.GetEntryName(index);
    SetCurrentName(name);
    if (!name.empty() && (name.back() == '\\' || name.back() == '/')) {
        // A folder that cannot be made fails the files below it; only a refused name ends here.
        return writer.MakeFolder(name) == CEntryWriter::Outcome::Refused ? kWriterFailed : kWritten;
    }
    CEntryPipe pipe(writer, [this] { return Stopped(); });
    pipe.Expect(name, zip.GetEntrySize(index), zip.GetEntryCrc(index), zip.GetEntryMode(index));
    const uint32_t extracted = zip.ExtractEntryTo(
        index, [&](const uint8_t* data, size_t size) { return pipe.Put(data, size); });
    // A refused piece is the writer's failure or a stop, which the pipe knows.
    return pipe.Complete(extracted == zipstatus::kOk);
}

bool CUnpackerThread::UnpackZipPackage(const std::string& path, ISimpleReadStream* stream,
                                       uint64_t length) {
    const std::string failText = kZipEntryFailed + path;
    CZipFile zip;
    const uint32_t status = zip.Open(stream);
    // A negative status, or an archive with no entries, is refused; an empty open error text gets
    // the no-entries reason.
    if (int32_t(status) < 0 || zip.GetEntryCount() == 0) {
        ReportUnpackError(
            kZipOpenFailed + path, 0, kUnpackPackageFailed, true,
            zip.GetOpenErrorText().empty() ? "the archive has no entries" : zip.GetOpenErrorText());
        return false;
    }
    if (!zip.GetFirstLinkName().empty())
        return RefuseLinkPackage(kZipOpenFailed + path, zip.GetFirstLinkName());
    const int32_t count = zip.GetEntryCount();
    CEntryWriter writer(installFolder_, tolerateWriteFailures_);
    writer.LeaveUnsynced();
    writer.WriteBehindWith(&writeBehind_);
    writer.SkipLauncherFiles();
    {
        plat::CriticalSectionLock hold(lock_);
        writer.CheckDigests(fileDigests_);
    }

    // A second thread takes every other entry when the entries can be written in any order: the
    // machine's other core would otherwise only receive the next package.
    CZipFile second;
    std::optional<CEntryWriter> secondWriter;
    // Two threads are used only when enabled, with at least kFewestEntriesForTwoThreads entries
    // that can be written in any order. The second reader opens the same path on its own stream,
    // so the threads never share a read position. It must count the same entries, so that an index
    // means one entry in both.
    if (twoThreads_ && count >= kFewestEntriesForTwoThreads && EntriesAreDistinct(zip)) {
        auto secondStream = std::make_unique<CFileReadStream>();
        if (secondStream->Open(path) && second.Open(secondStream.release()) == zipstatus::kOk &&
            second.GetEntryCount() == count) {
            // The second writer is built from the first with SharingTargets and has its own
            // write-behind.
            secondWriter.emplace(writer, CEntryWriter::SharingTargets{});
            secondWriter->WriteBehindWith(&secondWriteBehind_);
        }
    }

    // One thread's share of the work. failedAt holds the index of its failing entry, INT32_MAX
    // while there is none, and skipped holds the names logged once both threads are done.
    struct Worker {
        CZipFile* zip = nullptr;
        CEntryWriter* writer = nullptr;
        EntryStep step = kWritten;
        int32_t failedAt = INT32_MAX;
        std::string failedName;
        std::vector<std::string> skipped;
    };
    // next hands each index out once, to whichever thread asks first, so the split follows turns,
    // not strict alternation. done counts written entries, and halt makes a failure stop both
    // threads after their current entry.
    std::atomic<int32_t> next{0};
    std::atomic<int32_t> done{0};
    std::atomic<bool> halt{false};
    // Only the unpacker's own thread reports progress.
    const auto work = [&](Worker& worker, bool reports) {
        for (;;) {
            if (halt || Stopped())
                return;
            const int32_t index = next++;
            if (index >= count)
                return;
            if (reports)
                Progress(length, uint64_t(done) + 1, uint64_t(count));
            std::string name;
            const EntryStep step = WriteZipEntry(*worker.zip, index, *worker.writer, name);
            if (step != kWritten) {
                worker.step = step;
                worker.failedAt = index;
                worker.failedName = name;
                halt = true;
                return;
            }
            if (worker.writer->SkippedOwnFile())
                worker.skipped.push_back(name);
            ++done;
        }
    };
    Worker workers[2];
    workers[0].zip = &zip;
    workers[0].writer = &writer;
    workers[1].zip = &second;
    // Without a second writer, the second worker never runs and keeps failedAt at INT32_MAX, so
    // the comparison below picks the first.
    workers[1].writer = secondWriter ? &*secondWriter : nullptr;
    std::optional<std::thread> helper;
    if (secondWriter) {
        try {
            // A thread that cannot be started throws std::system_error.
            helper.emplace([&] { work(workers[1], false); });
        } catch (const std::system_error&) {
            // No thread to be had: this one writes them all.
        }
    }
    work(workers[0], true);
    // Joined before the workers or done are read, since the helper writes both.
    if (helper)
        helper->join();
    // Skips are logged after the join, so log_ is only called from this thread.
    for (const Worker& worker : workers)
        for (const std::string& name : worker.skipped)
            NoteSkippedName(name, path);
    // The failure of the earlier entry is the one reported.
    const Worker& failed = workers[1].failedAt < workers[0].failedAt ? workers[1] : workers[0];
    if (failed.step != kWritten) {
        SetCurrentName(failed.failedName);
        return EntryEnded(failed.step, *failed.writer, failed.failedName, failText,
                          "the entry " + failed.failedName + " is damaged or uses another method");
    }
    // No failure, yet fewer entries than count: a stop ended the work, and it is not reported.
    if (done != count)
        return false;
    // Logged only when the helper thread actually started.
    if (helper && log_)
        log_("Unpacker: " + path + ": " + std::to_string(count) +
             " entries written by two threads");
    return true;
}

// Copies a part file to its target through a pipe, with the CRC that GetFilePartInfo keeps for the
// part. A length of 150,000 goes as 65,536, 65,536 and 18,928 bytes.
bool CUnpackerThread::WriteFileTask(const Task& task, uint64_t length) {
    uint32_t crc = 0;
    uint64_t held = 0;
    GetFilePartInfo(task.source, held, crc);
    CFileReadStream source;
    CEntryWriter writer(installFolder_, tolerateWriteFailures_);
    CEntryPipe pipe(writer, [this] { return Stopped(); });
    SetCurrentName(task.target);
    pipe.Expect(task.target, length, crc);
    // A part that cannot be opened reaches Complete as a reader failure.
    bool readerOk = source.Open(task.source);
    std::vector<uint8_t> piece(kFilePiece);
    for (uint64_t done = 0; readerOk && done < length;) {
        const auto step = int32_t(std::min<uint64_t>(length - done, kFilePiece));
        readerOk = source.Read(piece.data(), step);
        // A refused piece leaves the cause in the pipe, and readerOk stays true, so Complete
        // reports the writer failure or the stop.
        if (readerOk && !pipe.Put(piece.data(), size_t(step)))
            break;
        done += uint64_t(step);
    }
    return EntryEnded(pipe.Complete(readerOk), writer, task.target, kOpenFailed,
                      "the part file " + task.source + " cannot be read");
}

// Hashes exactly length bytes from the stream's current position, testing for a stop before each
// piece; the stream is left at its end.
bool CUnpackerThread::PackageMatchesDigest(const Task& task, ISimpleReadStream& stream,
                                           uint64_t length) {
    Sha256 digest;
    std::vector<uint8_t> piece(kDigestPiece);
    for (uint64_t done = 0; done < length;) {
        if (Stopped())
            return false;
        const auto step = int32_t(std::min<uint64_t>(length - done, kDigestPiece));
        if (!stream.Read(piece.data(), step)) {
            ReportUnpackError(kOpenFailed, 0, kUnpackPackageFailed, true,
                              "the part file " + task.source + " cannot be read");
            return false;
        }
        digest.Update(piece.data(), size_t(step));
        done += uint64_t(step);
    }
    if (digest.Final() == *task.sha256)
        return true;
    // Kept, it would count as complete at every later start, and no good copy would ever come.
    {
        plat::CriticalSectionLock hold(lock_);
        parts_.Reset(task.source);
    }
    // The right size and CRC-32 but other bytes: made to pass the CRC, never a damaged transfer.
    ReportUnpackError(kZipOpenFailed + task.source, 0, kUnpackPackageFailed, true,
                      "the package's SHA-256 is not the one the signed manifest gives: it is "
                      "refused and nothing of it is installed");
    return false;
}

bool CUnpackerThread::VerifyQueuedPackages() {
    // Copies the tasks that carry a digest while lock_ is held, then reads and hashes them without
    // it. The first failure ends the check with false.
    std::vector<Task> queued;
    {
        plat::CriticalSectionLock hold(lock_);
        for (const Task& task : tasks_)
            if (task.sha256)
                queued.push_back(task);
    }
    for (const Task& task : queued) {
        uint64_t length = 0;
        bool readable = false;
        {
            plat::CriticalSectionLock hold(lock_);
            // Each package needs a complete part, and its length comes from parts_.
            readable = parts_.Readable(task.source, length);
        }
        CFileReadStream stream;
        if (!readable || !stream.Open(task.source)) {
            ReportUnpackError(kOpenFailed, 0, kUnpackPackageFailed, true,
                              "no complete file is held for " + task.source);
            return false;
        }
        SetCurrentName(task.source);
        if (!PackageMatchesDigest(task, stream, length))
            return false;
    }
    plat::CriticalSectionLock hold(lock_);
    // Only what was read: a package queued meanwhile is checked in its turn.
    std::map<std::string, Sha256Digest> checked;
    for (const Task& task : queued)
        checked.emplace(task.source, *task.sha256);
    // A task keeps its digest unless the same source was checked against the same digest. A task
    // queued again for that source with another digest is still checked when its turn comes.
    for (Task& task : tasks_) {
        const auto found = task.sha256 ? checked.find(task.source) : checked.end();
        // With the digest gone, ProcessPackage no longer hashes this package a second time.
        if (found != checked.end() && found->second == *task.sha256)
            task.sha256.reset();
    }
    return true;
}

// True while any queued task still carries a digest that VerifyQueuedPackages has not cleared.
bool CUnpackerThread::UnverifiedQueued() const {
    for (const Task& task : tasks_)
        if (task.sha256)
            return true;
    return false;
}

// Checks the digest when the task carries one, then hands the stream to the RAR or ZIP reader.
bool CUnpackerThread::ProcessPackage(const Task& task, uint64_t length) {
    auto stream = std::make_unique<CFileReadStream>();
    if (!stream->Open(task.source)) {
        ReportUnpackError(
            kOpenFailed, 0, kUnpackPackageFailed, true,
            "the part file " + task.source + " cannot be opened (or is 2 GiB or larger)");
        return false;
    }
    if (task.sha256) {
        if (!PackageMatchesDigest(task, *stream, length))
            return false;
        // Hashing read the stream to its end, and the reader must start at byte 0.
        stream->Seek(0, kSeekFromStart);
    }
    // The reader is chosen by content only, never by the name.
    uint8_t head[4] = {};
    // The four bytes "Rar!" pick the RAR reader; anything else, including a part under four bytes,
    // goes to the ZIP reader.
    const bool rar = length > 3 && stream->Read(head, 4) && std::memcmp(head, "Rar!", 4) == 0;
    stream->Seek(0, kSeekFromStart);
    // Restarting the interval makes the first post of this package wait more than
    // kProgressIntervalMs, like every later one.
    lastProgressMs_ = NowMs();
    // The readers own the stream from here on.
    return rar ? UnpackRarPackage(task.source, stream.release(), length)
               : UnpackZipPackage(task.source, stream.release(), length);
}

// A task's part is consumed, and its length added to unpackedTotal_, only after it was written in
// full; on failure the part stays held.
bool CUnpackerThread::ProcessTask(const Task& task) {
    if (Stopped())
        return false;
    uint64_t length = 0;
    bool readable = false;
    {
        plat::CriticalSectionLock hold(lock_);
        readable = parts_.Readable(task.source, length);
    }
    if (!readable) {
        ReportUnpackError(kOpenFailed, 0, kUnpackPackageFailed, true,
                          "no complete file is held for " + task.source);
        return false;
    }
    if (!(task.isPackage ? ProcessPackage(task, length) : WriteFileTask(task, length)))
        return false;
    {
        plat::CriticalSectionLock hold(lock_);
        parts_.Consume(task.source);
    }
    unpackedTotal_ += length;
    // The post gives the new total, with no share of a package in progress.
    Post(eWindowsMessage_UnpackProgress, intptr_t(unpackedTotal_));
    return true;
}
