/*
 * Fetches the needed entries of a ZIP package by HTTP range into a scratch file, then writes them
 * into the install folder. PlanRangedPackages picks the packages that are only partly wrong on
 * disk. CRangedPackage::Fetch asks an IRangeSource (here CHttpRangeSource, with one CRangeSink per
 * transfer) for the package's tail, then the rest of the central directory, then the merged entry
 * ranges, and records each fetched range in `held`. CHeldRangesStream lets CZipFile read only
 * those held bytes. Verify extracts the wanted entries only to hash them, Write extracts them on
 * one or two threads through CEntryWriter, and CRangedFetchThread runs this for each plan before
 * posting its message.
 */
#include "launcher/update/ranged_fetch.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "common/archive/read_stream.h"
#include "common/archive/zip_file.h"
#include "common/archive/zip_format.h"
#include "common/sha256.h"
#include "launcher/net/request_httx.h"
#include "launcher/net/response_head.h"
#include "platform/files/file.h"
#include "platform/text/text.h"
#include "window_system/message.h"

namespace {

constexpr uint32_t kTransferTimeoutMs = 15000;
// Fewer changed entries are written by one thread: a second one would cost more to start than it
// takes over.
constexpr int32_t kFewestEntriesForTwoWriters = 8;
// Fetch checks the stop flag once per engine wait of this length.
constexpr uint32_t kWaitStepMs = 100;
// Ends a transfer whose answer is not the range asked for.
constexpr uint32_t kWrongAnswer = plat::kHttpErrorInvalidServerResponse;

// Makes a ZIP entry name comparable with RangedFile::path: ASCII letters are lower-cased and '/'
// becomes '\', so "Data/Maps/A.PAK" becomes "data\maps\a.pak". Other bytes are left as they are.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c == '/')
            c = '\\';
    }
    return text;
}

// "bytes FIRST-LAST/SIZE", all three exactly as asked.
bool ContentRangeIs(std::string_view head, uint64_t first, uint64_t last, uint64_t size) {
    // The header value must equal the built text exactly; for start 100, length 50 and total 1000
    // that is "bytes 100-149/1000", and any other spacing or form fails.
    const std::optional<std::string_view> value = NetEx::FindResponseHeader(head, "Content-Range");
    if (!value)
        return false;
    const std::string expected =
        "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
    return *value == expected;
}

// Receives one ranged transfer from the engine: the head, then body pieces, then the end. Fetch's
// wait loop reads the public fields once done_ is set.
class CRangeSink : public plat::HttpTransferSink {
public:
    CRangeSink(uint64_t start, uint64_t length, uint64_t total,
               const std::function<bool(const uint8_t*, size_t)>& sink)
        : start_(start), length_(length), total_(total), sink_(sink) {}

    void OnHttpHead(uint32_t status, const std::string& head) override {
        // Range ends are inclusive, so the last byte is start + length - 1.
        headOk_ = status == 206 && ContentRangeIs(head, start_, start_ + length_ - 1, total_);
        if (!headOk_)
            why_ = status == 206
                       ? "the server answered another range"
                       : "the server answered " + std::to_string(status) + " instead of the range";
    }
    uint32_t OnHttpBody(const uint8_t* data, size_t size) override {
        // After a wrong head, the first body piece ends the transfer, so no byte of a 200 or
        // foreign-range body reaches the sink.
        if (!headOk_)
            return kWrongAnswer;
        // got_ never exceeds length_, because it only grows after this check, so the subtraction
        // cannot wrap.
        if (size > length_ - got_) {
            why_ = "the server sent more than the range";
            return kWrongAnswer;
        }
        got_ += size;
        if (!sink_(data, size)) {
            why_ = "the fetched bytes cannot be kept";
            return kWrongAnswer;
        }
        return 0;
    }
    void OnHttpDone(const plat::HttpTransferResult& result) override {
        done_ = true;
        // A clean transfer still fails when it brings fewer bytes than the range.
        ok_ = headOk_ && result.error == 0 && got_ == length_;
        // A reason set by an earlier callback is kept, since it is the more specific one.
        if (!ok_ && why_.empty())
            why_ = result.error != 0 ? "the transfer failed (" + std::to_string(result.error) + ")"
                                     : "the answer ended short of the range";
    }

    bool done_ = false;
    bool ok_ = false;
    bool headOk_ = false;
    uint64_t got_ = 0;
    std::string why_;

private:
    uint64_t start_, length_, total_;
    // Only a reference is held, so the function passed in must outlive the sink; Fetch's own
    // parameter does.
    const std::function<bool(const uint8_t*, size_t)>& sink_;
};

// The package as far as it was fetched: the bytes live in a scratch file at their offsets, and a
// read that reaches past the fetched ranges fails, so the ZIP reader never sees a byte that did
// not come from the server. Streams of one scratch file may read it on several threads at once.
class CHeldRangesStream : public ISimpleReadStream {
public:
    // The int32_t cast relies on CRangedPackage::Fetch having refused sizes above INT32_MAX.
    // `held` is referenced, not copied, so a later reassignment of State::held (the merge after
    // the entries are fetched) is what reads then check.
    CHeldRangesStream(const plat::FileHandle& file, uint64_t size,
                      const std::vector<ByteRange>& held)
        : file_(file), size_(int32_t(size)), held_(held) {}
    bool Seek(int32_t offset, int32_t origin) override {
        // Any origin other than from-end or from-start counts as relative to the current position.
        int64_t base = origin == kSeekFromEnd ? size_ : origin == kSeekFromStart ? 0 : position_;
        const int64_t next = base + offset;
        // A position may equal the size (the end) but never pass it.
        if (next < 0 || next > size_)
            return false;
        position_ = int32_t(next);
        return true;
    }
    bool Read(uint8_t* buffer, int32_t length) override {
        if (length < 0)
            return false;
        const uint64_t from = uint64_t(position_), to = from + uint64_t(length);
        // The whole read must lie within a single held range. Adjacent pieces therefore have to be
        // merged first: with held {0,100} and {100,200} a read of bytes 90..110 fails, but after
        // merging into {0,200} it passes.
        const bool held = std::any_of(held_.begin(), held_.end(), [&](const ByteRange& r) {
            return r.start <= from && to <= r.end;
        });
        uint32_t got = 0;
        if (!held || !file_.ReadAt(from, buffer, uint32_t(length), &got) || got != uint32_t(length))
            return false;
        // The position moves only after a full read, so a failed read leaves it where it was.
        position_ += length;
        return true;
    }
    int32_t Tell() override { return position_; }
    bool Close() override { return true; }

private:
    const plat::FileHandle& file_;
    int32_t size_;
    int32_t position_ = 0;
    const std::vector<ByteRange>& held_;
};

// Reads a little-endian 32-bit value, the byte order of ZIP records.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

class CScratchFile {
public:
    // The file is removed only when it was claimed, so a failed Claim never deletes a name this
    // object did not create.
    ~CScratchFile() {
        if (file_.IsValid()) {
            file_.Close();
            plat::RemoveFileName(path_);
        }
    }
    // A name of its own, claimed atomically, so that nothing else is ever written through.
    bool Claim(const std::string& folder, const std::string& package) {
        // Shared by every instance in the process, so two packages with the same cleaned name
        // still get different paths.
        static std::atomic<uint32_t> serial{0};
        std::string base;
        // Every non-alphanumeric character becomes '_', so "base/data.zip" becomes
        // "base_data_zip".
        for (char c : package)
            base += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        // A name left by an interrupted run is not ours to reuse or remove: the next one is tried.
        for (int tries = 0; tries < 64; ++tries) {
            // For example "scratch/base_data_zip.0.ranged", then ".1", and so on while earlier
            // names exist.
            path_ = folder + "/" + base + "." + std::to_string(serial++) + ".ranged";
            if (file_.Open(path_, plat::FileOpen::CreateNew))
                return true;
        }
        return false;
    }
    bool Put(uint64_t offset, const uint8_t* data, size_t size) {
        // Bytes are written at their package offset, so scratch offsets equal package offsets.
        return file_.Seek(int64_t(offset)) && file_.Write(data, uint32_t(size));
    }
    plat::FileHandle& File() { return file_; }

private:
    std::string path_;
    plat::FileHandle file_;
};

RangedOutcome GiveUp(RangedOutcome outcome, std::string why) {
    outcome.done = false;
    outcome.why = std::move(why);
    return outcome;
}

}  // namespace

std::vector<RangedPackagePlan> PlanRangedPackages(const std::vector<FileToUpdate>& files,
                                                  const std::set<std::string>& neededPackages,
                                                  const UpdateManifest& manifest) {
    // `files` counts the manifest files in the package; `wrong` counts how many of them are
    // needed.
    struct Counted {
        RangedPackagePlan plan;
        size_t files = 0;
        size_t wrong = 0;
    };
    std::map<std::string, Counted> plans;
    for (const std::string& name : neededPackages) {
        auto package = manifest.packages.find(name);
        // Packages missing from the manifest, and increments, are never planned.
        if (package == manifest.packages.end() || package->second.type == PackageType::Increment)
            continue;
        plans[name].plan = {name, package->second.size, {}};
    }
    // The files to update may be all of a large manifest: their paths are looked up in one
    // sorted array, and files are copied into a plan only once it is known to be kept.
    std::vector<std::string_view> needed;
    needed.reserve(files.size());
    for (const FileToUpdate& file : files)
        needed.push_back(file.path);
    std::sort(needed.begin(), needed.end());
    const auto isNeeded = [&](std::string_view path) {
        return std::binary_search(needed.begin(), needed.end(), path);
    };
    // The first pass only counts, so the files of packages that are dropped later are never
    // copied.
    for (const auto& [path, file] : manifest.files) {
        auto plan = plans.find(manifest.PackageFile(file));
        if (plan == plans.end())
            continue;
        ++plan->second.files;
        if (isNeeded(path))
            ++plan->second.wrong;
    }
    // A package whose every file is needed is cheaper whole.
    std::erase_if(plans, [](const auto& entry) {
        // For example, 3 needed files out of 10 keep the plan. None needed leaves nothing to
        // fetch, and all 10 needed goes to the whole-package download.
        return entry.second.wrong == 0 || entry.second.wrong == entry.second.files;
    });
    for (auto& [name, counted] : plans)
        counted.plan.files.reserve(counted.files);
    // Unneeded files are copied too: Fetch checks their CRC and size against the directory.
    for (const auto& [path, file] : manifest.files) {
        auto plan = plans.find(manifest.PackageFile(file));
        if (plan != plans.end())
            plan->second.plan.files.push_back(
                {std::string(path), file.crc, file.size, isNeeded(path)});
    }
    std::vector<RangedPackagePlan> out;
    out.reserve(plans.size());
    // The output follows map order, which is sorted by package name.
    for (auto& [name, counted] : plans)
        out.push_back(std::move(counted.plan));
    return out;
}

// Empty or inverted ranges are dropped. With a 64 KiB gap, {0,100} and {50000,60000} become
// {0,60000}, so the bytes between them are fetched as well. With gap 0, {0,10} and {10,20} join
// but {0,10} and {11,20} stay apart.
std::vector<ByteRange> MergeRanges(std::vector<ByteRange> ranges, uint64_t gap) {
    std::sort(ranges.begin(), ranges.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
    std::vector<ByteRange> merged;
    for (const ByteRange& range : ranges) {
        if (range.end <= range.start)
            continue;
        if (!merged.empty() && range.start <= merged.back().end + gap)
            merged.back().end = std::max(merged.back().end, range.end);
        else
            merged.push_back(range);
    }
    return merged;
}

// Create may yield no engine; Fetch then fails with "no range to ask for".
CHttpRangeSource::CHttpRangeSource(const plat::HttpEngineSettings& settings, std::string url,
                                   uint64_t total, const std::atomic<bool>* stop,
                                   uint64_t maxBytesPerSecond)
    : engine_(plat::HttpEngine::Create(settings)),
      url_(std::move(url)),
      total_(total),
      stop_(stop),
      maxBytesPerSecond_(maxBytesPerSecond) {}

bool CHttpRangeSource::Fetch(uint64_t start, uint64_t length,
                             const std::function<bool(const uint8_t*, size_t)>& sink) {
    why_.clear();
    // Refuses ranges that would reach past the package's known size.
    if (!engine_ || length == 0 || start + length > total_) {
        why_ = "no range to ask for";
        return false;
    }
    CRangeSink answer(start, length, total_, sink);
    plat::HttpTransferOrder order;
    order.url = url_;
    order.headerText =
        "Range: bytes=" + std::to_string(start) + "-" + std::to_string(start + length - 1) + "\r\n";
    order.timeoutMs = kTransferTimeoutMs;
    order.minReceiveBytesPerSecond = NetEx::kMinReceiveBytesPerSecond;
    order.rateWindowMs = NetEx::kReceiveRateWindowMs;
    order.maxReceiveBytesPerSecond = maxBytesPerSecond_;
    uint32_t error = 0;
    const plat::HttpTransferId id = engine_->Start(order, &answer, &error);
    // Id 0 means the engine could not start the transfer, and `error` says why.
    if (id == 0) {
        why_ = "the request cannot start (" + std::to_string(error) + ")";
        return false;
    }
    // The engine's silence and receive-rate limits end a transfer that stops moving.
    while (!answer.done_) {
        // The stop flag is checked between waits, so a stop abandons a transfer that is still
        // running.
        if (stop_ && stop_->load()) {
            engine_->Abandon(id);
            why_ = "stopped";
            return false;
        }
        engine_->Wait(kWaitStepMs);
    }
    // Counts the body bytes that reached the sink, across every call and including failed ones.
    received_ += answer.got_;
    if (!answer.ok_)
        why_ = answer.why_;
    return answer.ok_;
}

struct CRangedPackage::State {
    CScratchFile scratch;
    // Only ranges whose fetch fully succeeded are listed here, and the ZIP stream reads nothing
    // else.
    std::vector<ByteRange> held;
    std::map<std::string, int32_t> wanted;  // entry index by manifest path
    uint64_t size = 0;                      // the whole package's
    std::string why;
    CZipFile zip;  // last: its stream reads the scratch file and the held ranges
};

CRangedPackage::CRangedPackage() : state_(std::make_unique<State>()) {}
CRangedPackage::~CRangedPackage() = default;

const std::string& CRangedPackage::Why() const {
    return state_->why;
}

bool CRangedPackage::Fetch(const RangedPackagePlan& plan, IRangeSource& source,
                           const RangedWriteOptions& options) {
    State& st = *state_;
    auto fail = [&st](std::string why) {
        st.why = std::move(why);
        return false;
    };
    const uint64_t size = plan.size;
    st.size = size;
    // The package must hold at least an end record, and must fit the stream's int32_t positions.
    if (size < zipfmt::kEndRecordSize || size > uint64_t(INT32_MAX))
        return fail("the package's size does not suit a ZIP directory");
    if (!st.scratch.Claim(options.scratchFolder, plan.package))
        return fail("no scratch file in " + options.scratchFolder);
    std::string why;
    // Each piece is written at its offset as it arrives. The range is recorded only on success, so
    // the bytes of a failed fetch stay in the scratch file but are never read.
    auto fetch = [&](ByteRange range) {
        uint64_t at = range.start;
        const bool ok =
            source.Fetch(range.start, range.end - range.start, [&](const uint8_t* data, size_t n) {
                const bool put = st.scratch.Put(at, data, n);
                at += n;
                return put;
            });
        if (ok)
            st.held.push_back(range);
        else
            why = source.Why();
        return ok;
    };

    // The end record must close the package (no comment), so the directory's place follows from
    // it alone.
    const uint64_t tail = std::min(size, kDirectoryTail);
    if (!fetch({size - tail, size}))
        return fail("the directory: " + why);
    uint8_t end[zipfmt::kEndRecordSize];
    uint32_t got = 0;
    // The end record is read at size - kEndRecordSize, which holds only when the archive has no
    // comment.
    if (!st.scratch.File().Seek(int64_t(size - zipfmt::kEndRecordSize)) ||
        !st.scratch.File().Read(end, sizeof end, &got) || got != sizeof end ||
        Le32(end) != zipfmt::kEndRecordSignature)
        return fail("no ZIP end record at the package's end");
    // In the ZIP end record, offset 12 holds the central directory's size. Its start is then
    // derived from the package size, not from the record's offset field.
    const uint64_t directorySize = Le32(end + 12);
    if (directorySize + zipfmt::kEndRecordSize > size)
        return fail("the directory is larger than the package");
    // For example, with size 1,000,000 and a directory of 5,000 bytes, the directory starts at
    // 995,000 - kEndRecordSize. Anything of it below size - tail is fetched next.
    const uint64_t directoryStart = size - zipfmt::kEndRecordSize - directorySize;
    if (directoryStart < size - tail && !fetch({directoryStart, size - tail}))
        return fail("the directory: " + why);
    // Joins the tail and the directory's lower part into one range, so a directory read across
    // their border passes the stream's check.
    st.held = MergeRanges(st.held, 0);

    CZipFile& zip = st.zip;
    if (zip.Open(new CHeldRangesStream(st.scratch.File(), size, st.held)) != zipstatus::kOk)
        return fail("the directory does not parse: " + zip.GetOpenErrorText());
    // A package containing a link is never written by range.
    if (!zip.GetFirstLinkName().empty())
        return fail("the package holds a link");

    // Each entry's bytes run from its local record to the next record (or the directory).
    const int32_t count = zip.GetEntryCount();
    std::vector<uint64_t> starts;
    for (int32_t i = 0; i < count; ++i)
        starts.push_back(zip.GetEntryLocalOffset(i));
    // The directory's start closes the last entry's span.
    starts.push_back(directoryStart);
    std::sort(starts.begin(), starts.end());

    std::map<std::string, const RangedFile*> known;
    for (const RangedFile& file : plan.files)
        known[file.path] = &file;
    std::vector<ByteRange> ranges;
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = zip.GetEntryName(i);
        // Entries the plan does not name are skipped.
        auto file = known.find(Lower(name));
        if (file == known.end())
            continue;
        // The directory must be the one the manifest was made from.
        if (zip.GetEntryCrc(i) != file->second->crc || zip.GetEntrySize(i) != file->second->size)
            return fail("the directory disagrees with the manifest on " + name);
        if (!file->second->needed)
            continue;
        // Two directory names that lower-case to one path, such as "A.txt" and "a.txt", are
        // refused.
        if (!st.wanted.emplace(file->first, i).second)
            return fail("the directory names " + name + " twice");
        const uint64_t from = zip.GetEntryLocalOffset(i);
        // The entry ends where the next record starts. With starts {0,1000,5000,9000} and from
        // 1000, `to` is 5000.
        const uint64_t to = *std::upper_bound(starts.begin(), starts.end(), from);
        // The span must at least hold the fixed local header plus the packed data.
        if (to > directoryStart || to - from < zipfmt::kLocalFixedSize + zip.GetEntryPackedSize(i))
            return fail("the directory places " + name + " where it cannot be");
        ranges.push_back({from, to});
    }
    // Any needed file missing from the directory makes the whole package give up.
    for (const RangedFile& file : plan.files)
        if (file.needed && st.wanted.count(file.path) == 0)
            return fail("the directory lacks " + file.path);

    // Close entries are fetched together, and the stop flag is checked between merged ranges.
    for (const ByteRange& range : MergeRanges(ranges, kRangeMergeGap)) {
        if (options.stop && options.stop->load())
            return fail("stopped");
        if (!fetch(range))
            return fail("entries: " + why);
    }
    // Joins touching entry ranges, so an extraction that spans two of them can read across the
    // border.
    st.held = MergeRanges(st.held, 0);
    return true;
}

bool CRangedPackage::Verify(const FileDigestMap* digests) {
    State& st = *state_;
    for (const auto& [path, index] : st.wanted) {
        Sha256 sha;
        // Extraction runs the CZipFile's own checks; the callback only feeds the hash and never
        // refuses data.
        const uint32_t status = st.zip.ExtractEntryTo(index, [&sha](const uint8_t* data, size_t n) {
            sha.Update(data, n);
            return true;
        });
        if (status != zipstatus::kOk) {
            st.why = path + ": the fetched entry is damaged or not the one listed";
            return false;
        }
        if (digests) {
            const auto expected = digests->find(path);
            // When digests are given, a path missing from them fails just as a wrong hash does.
            if (expected == digests->end() || sha.Final() != expected->second) {
                st.why = path + ": the fetched entry does not match the signed SHA-256";
                return false;
            }
        }
    }
    return true;
}

RangedOutcome CRangedPackage::Write(const RangedWriteOptions& options) {
    State& st = *state_;
    std::vector<int32_t> entries;
    entries.reserve(st.wanted.size());
    // Entries are taken in `wanted` order, which is sorted by path.
    for (const auto& entry : st.wanted)
        entries.push_back(entry.second);
    const int32_t count = int32_t(entries.size());

    CEntryWriter writer(options.installFolder, false);
    // As the unpacker's: waiting for the disk file by file cost more than the fetch itself.
    writer.LeaveUnsynced();
    writer.SkipLauncherFiles();
    writer.CheckDigests(options.digests);
    // As in the unpacker, a second thread takes every other entry (each names another file, the
    // directory said so): inflating and putting files in place is most of an update's work, and
    // the machine's other core would idle meanwhile. It reads the scratch file through a
    // directory of its own.
    CZipFile second;
    std::optional<CEntryWriter> secondWriter;
    // The second thread gets its own CZipFile on its own stream, so the two never share a read
    // position. If that directory opens with a different entry count, there is no second writer.
    if (count >= kFewestEntriesForTwoWriters &&
        second.Open(new CHeldRangesStream(st.scratch.File(), st.size, st.held)) == zipstatus::kOk &&
        second.GetEntryCount() == st.zip.GetEntryCount())
        secondWriter.emplace(writer, CEntryWriter::SharingTargets{});

    struct Worker {
        CZipFile* zip = nullptr;
        CEntryWriter* writer = nullptr;
        int32_t failedAt = INT32_MAX;
        std::string why;
    };
    // `next` hands each position in `entries` to exactly one worker, and `written` counts the
    // files put in place by both.
    std::atomic<int32_t> next{0};
    std::atomic<uint32_t> written{0};
    std::atomic<bool> halt{false};
    const auto work = [&](Worker& worker) {
        CZipFile& zip = *worker.zip;
        CEntryWriter& out = *worker.writer;
        const auto fail = [&](int32_t at, std::string why) {
            worker.failedAt = at;
            worker.why = std::move(why);
            halt = true;
        };
        for (;;) {
            // One worker's failure stops the other before it claims another entry; an entry it is
            // already writing is finished.
            if (halt)
                return;
            const int32_t at = next++;
            if (at >= count)
                return;
            if (options.stop && options.stop->load())
                return fail(at, "stopped");
            const int32_t index = entries[size_t(at)];
            const std::string name = zip.GetEntryName(index);
            if (out.Begin(name, zip.GetEntrySize(index), zip.GetEntryCrc(index),
                          zip.GetEntryMode(index)) != CEntryWriter::Outcome::Written)
                return fail(at, name + ": " + out.Why());
            // A launcher file that the writer skips is not extracted, and it is not counted in
            // `written`.
            if (out.SkippedOwnFile())
                continue;
            const uint32_t status = zip.ExtractEntryTo(
                index, [&](const uint8_t* data, size_t n) { return out.Write(data, n); });
            if (status != zipstatus::kOk) {
                // The open target is abandoned before the failure is recorded.
                out.Abandon();
                return fail(at, name + ": the fetched entry is damaged or not the one listed");
            }
            if (out.Finish() != CEntryWriter::Outcome::Written)
                return fail(at, name + ": " + out.Why());
            ++written;
        }
    };
    Worker workers[2];
    workers[0].zip = &st.zip;
    workers[0].writer = &writer;
    workers[1].zip = &second;
    // Without a second writer this worker is never run.
    workers[1].writer = secondWriter ? &*secondWriter : nullptr;
    std::optional<std::thread> helper;
    if (secondWriter) {
        // If no thread can be created, worker 0 takes every entry, because `next` is shared.
        try {
            helper.emplace([&] { work(workers[1]); });
        } catch (const std::system_error&) {
            // No thread to be had: this one writes them all.
        }
    }
    work(workers[0]);
    if (helper)
        helper->join();

    RangedOutcome outcome;
    // Filled in before the failure check, so a failed outcome still reports the files already
    // written.
    outcome.filesWritten = written;
    // The failure of the earlier entry is the one told.
    const Worker& failed = workers[1].failedAt < workers[0].failedAt ? workers[1] : workers[0];
    if (failed.failedAt != INT32_MAX)
        return GiveUp(outcome, failed.why);
    outcome.done = true;
    return outcome;
}

RangedOutcome FetchChangedEntries(const RangedPackagePlan& plan, IRangeSource& source,
                                  const RangedWriteOptions& options) {
    // No Verify runs here; the writer checks digests per file as it writes.
    CRangedPackage package;
    if (!package.Fetch(plan, source, options))
        return GiveUp({}, package.Why());
    return package.Write(options);
}

CRangedFetchThread::CRangedFetchThread(std::vector<RangedPackagePlan> plans,
                                       plat::HttpEngineSettings settings,
                                       std::function<std::string(const std::string&)> urlOf,
                                       RangedWriteOptions options, plat::WindowHandle logicWindow,
                                       uint32_t message, bool allOrNothing)
    : plans_(std::move(plans)),
      settings_(std::move(settings)),
      urlOf_(std::move(urlOf)),
      options_(std::move(options)),
      logicWindow_(logicWindow),
      message_(message),
      allOrNothing_(allOrNothing) {
    // Points the options at this thread's own flag, replacing any stop pointer passed in, so
    // RequestStop and the destructor reach Fetch and Write.
    options_.stop = &stop_;
}

CRangedFetchThread::~CRangedFetchThread() {
    // Set before Stop, so Run gives up at its next check instead of running to the end.
    stop_ = true;
    Stop(plat::kInfinite);
}

void CRangedFetchThread::Run() {
    std::vector<std::unique_ptr<CRangedPackage>> prepared;
    bool allReady = true;
    for (const RangedPackagePlan& plan : plans_) {
        // One result is made per plan, in plan order, including skipped plans.
        Result result{plan.package, {}, 0};
        // Once stopped, every remaining plan is marked "stopped" without being fetched.
        if (stop_) {
            result.outcome.why = "stopped";
            allReady = false;
        } else {
            CHttpRangeSource source(settings_, urlOf_(plan.package), plan.size, &stop_,
                                    options_.maxBytesPerSecond);
            if (!allOrNothing_) {
                // Without allOrNothing, each package is written as soon as it is fetched.
                result.outcome = FetchChangedEntries(plan, source, options_);
            } else {
                auto package = std::make_unique<CRangedPackage>();
                if (!package->Fetch(plan, source, options_) ||
                    !package->Verify(options_.digests.get())) {
                    result.outcome.why = package->Why();
                    allReady = false;
                }
                // Kept even on failure, so that prepared[i] matches results_[i]. A skipped plan
                // pushes nothing, but it also clears allReady, so the write loop never indexes
                // `prepared` then.
                prepared.push_back(std::move(package));
            }
            // Bytes received are reported for failed packages too.
            result.bytesReceived = source.BytesReceived();
        }
        results_.push_back(std::move(result));
    }
    // Every package's entries were checked before the first is written, so that one refused
    // package leaves the installation as it was.
    if (allOrNothing_) {
        for (size_t i = 0; i < results_.size(); ++i) {
            // When any package failed, none is written, and packages that had no reason of their
            // own get this one.
            if (!allReady) {
                if (results_[i].outcome.why.empty())
                    results_[i].outcome.why = "another package cannot be fetched by range";
                continue;
            }
            results_[i].outcome = prepared[i]->Write(options_);
        }
    }
    // Posted only after results_ is complete, so Results() may be read once the message arrives.
    plat::PostMessage(logicWindow_, message_, 0, 0);
}
