#pragma once
// Fetches only the changed files of a ZIP package by range: the end record and the central
// directory from the package's end, then the local records of the entries whose files are wrong
// on disk (ranges merged when close), which are written as the unpacker writes a package's
// entries. Any doubt — a server that ignores ranges or answers another range, a directory that
// does not parse or disagrees with the manifest, an entry that fails its checks — gives up on the
// package before or without putting a wrong file in place, and the caller then downloads the
// whole package as usual.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "launcher/net/thread_base.h"
#include "launcher/update/entry_writer.h"
#include "launcher/update/manifest_records.h"
#include "launcher/update/package_choice.h"
#include "platform/http_engine.h"

struct RangedFile {
    std::string path;  // lower-cased manifest path, "\" separators
    uint32_t crc = 0;
    uint64_t size = 0;
    bool needed = false;  // wrong or missing on disk
};

struct RangedPackagePlan {
    std::string package;  // package file name from the manifest
    uint64_t size = 0;
    std::vector<RangedFile> files;  // every file the manifest puts in the package
};

// The needed packages worth fetching by entry: packages (not increments) whose manifest files are
// only partly wrong on disk. A package whose every file is needed is cheaper whole.
std::vector<RangedPackagePlan> PlanRangedPackages(const std::vector<FileToUpdate>& files,
                                                  const std::set<std::string>& neededPackages,
                                                  const UpdateManifest& manifest);

struct ByteRange {
    uint64_t start = 0;
    uint64_t end = 0;  // past the last byte
};
// Sorts and joins ranges that overlap or lie less than `gap` bytes apart.
std::vector<ByteRange> MergeRanges(std::vector<ByteRange> ranges, uint64_t gap);

// Where the bytes of a package come from: [start, start + length) handed to the sink in order.
// False when the answer is not exactly those bytes (the sink may have seen some of them).
class IRangeSource {
public:
    virtual ~IRangeSource() = default;
    virtual bool Fetch(uint64_t start, uint64_t length,
                       const std::function<bool(const uint8_t*, size_t)>& sink) = 0;
    // Why the last Fetch failed.
    virtual const std::string& Why() const = 0;
};

// Ranged GETs of one URL through an HTTP engine of its own. An answer counts only when it is a
// 206 whose Content-Range names exactly the bytes asked for and the package's size, and whose
// body holds exactly those bytes; a 200 (ranges ignored) ends the transfer at its head.
class CHttpRangeSource : public IRangeSource {
public:
    // `maxBytesPerSecond` is the player's speed limit (0: none).
    CHttpRangeSource(const plat::HttpEngineSettings& settings, std::string url, uint64_t total,
                     const std::atomic<bool>* stop, uint64_t maxBytesPerSecond = 0);
    bool Fetch(uint64_t start, uint64_t length,
               const std::function<bool(const uint8_t*, size_t)>& sink) override;
    const std::string& Why() const override { return why_; }
    uint64_t BytesReceived() const { return received_; }

private:
    std::unique_ptr<plat::HttpEngine> engine_;
    std::string url_;
    uint64_t total_;
    const std::atomic<bool>* stop_;
    uint64_t maxBytesPerSecond_;
    std::string why_;
    uint64_t received_ = 0;
};

struct RangedOutcome {
    bool done = false;          // every needed file was written
    uint32_t filesWritten = 0;  // also on failure: the files already put in place (each checked)
    std::string why;            // when not done
};

struct RangedWriteOptions {
    std::string installFolder;
    std::string scratchFolder;  // where the fetched bytes are kept while the entries are written
    std::shared_ptr<const FileDigestMap> digests;  // of a signed manifest: checked per file
    const std::atomic<bool>* stop = nullptr;
    uint64_t maxBytesPerSecond = 0;  // the player's download speed limit (0: none)
};

// The gap under which two ranges are fetched as one.
inline constexpr uint64_t kRangeMergeGap = 64 * 1024;
// The first bytes fetched from a package's end: the end record and the directory of a small
// package; a larger directory is asked for next.
inline constexpr uint64_t kDirectoryTail = 1024;

// One package's changed entries, fetched into a scratch file, then checked or written.
class CRangedPackage {
public:
    CRangedPackage();
    ~CRangedPackage();
    CRangedPackage(const CRangedPackage&) = delete;
    CRangedPackage& operator=(const CRangedPackage&) = delete;

    // The directory and the needed entries' bytes; false (Why says why) at the first doubt.
    bool Fetch(const RangedPackagePlan& plan, IRangeSource& source,
               const RangedWriteOptions& options);
    // Reads every fetched entry through its checks (sizes, CRC-32, and the SHA-256 of `digests`
    // when given) without writing anything.
    bool Verify(const FileDigestMap* digests);
    // Writes the fetched entries as the unpacker writes a package's.
    RangedOutcome Write(const RangedWriteOptions& options);
    const std::string& Why() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Fetch, then Write.
RangedOutcome FetchChangedEntries(const RangedPackagePlan& plan, IRangeSource& source,
                                  const RangedWriteOptions& options);

// Fetches the planned packages one after the other on its own thread, then posts `message` to the
// logic window. Results() tells, per package, whether it is done; a package that is not goes to
// the whole-package download. With `allOrNothing` (a signed update fetched wholly by range),
// every package is fetched and checked before anything is written, and nothing is written when
// one of them fails.
class CRangedFetchThread : public NetEx::CThread {
public:
    struct Result {
        std::string package;
        RangedOutcome outcome;
        uint64_t bytesReceived = 0;
    };

    // `urlOf` gives a package's full address.
    CRangedFetchThread(std::vector<RangedPackagePlan> plans, plat::HttpEngineSettings settings,
                       std::function<std::string(const std::string&)> urlOf,
                       RangedWriteOptions options, plat::WindowHandle logicWindow, uint32_t message,
                       bool allOrNothing);
    // Asks the thread to stop and waits for it (each wait inside it is short).
    ~CRangedFetchThread() override;
    void Run() override;
    // Asks the thread to stop and waits up to `milliseconds` for it.
    bool RequestStop(uint32_t milliseconds) {
        stop_ = true;
        return Stop(milliseconds);
    }
    // After the message: one result per plan, in plan order.
    const std::vector<Result>& Results() const { return results_; }

private:
    std::vector<RangedPackagePlan> plans_;
    plat::HttpEngineSettings settings_;
    std::function<std::string(const std::string&)> urlOf_;
    RangedWriteOptions options_;
    plat::WindowHandle logicWindow_;
    uint32_t message_;
    bool allOrNothing_;
    std::atomic<bool> stop_{false};
    std::vector<Result> results_;
};
