#pragma once
// Reads the size and CRC-32 of a list of files on helper threads, ahead of a caller that takes the
// results one after another in the list's order: the reading of the next files overlaps the
// caller's work and uses every core, while what the caller sees and does stays in order.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "launcher/update/file_digest.h"
#include "launcher/update/verified_record.h"

// Paths one after another in one text: a list of every file of a large game takes no allocation
// per path. Those that start with the list's prefix keep only the rest (the files of a check all
// lie in one folder).
class PathList {
public:
    PathList() = default;
    explicit PathList(std::string prefix) : prefix_(std::move(prefix)) {}
    PathList(const std::vector<std::string>& paths);
    void Reserve(size_t paths, size_t bytes) {
        ends_.reserve(paths);
        prefixed_.reserve(paths);
        text_.reserve(bytes);
    }
    void Add(std::string_view path);
    // Adds the paths of `other`, which has the same prefix.
    void Append(const PathList& other);
    size_t size() const { return ends_.size(); }
    std::string operator[](size_t index) const;
    // Orders as the whole paths do, without building them where the prefix is shared.
    int Compare(size_t index, std::string_view path) const;
    bool Less(size_t a, size_t b) const;

private:
    std::string_view Stored(size_t index) const {
        const size_t begin = index == 0 ? 0 : ends_[index - 1];
        return std::string_view(text_).substr(begin, ends_[index] - begin);
    }

    std::string prefix_;
    std::string text_;
    std::vector<size_t> ends_;
    std::vector<bool> prefixed_;
};

class CDigestAhead {
public:
    // Starts reading at once. A set `stop` ends the reading early: the digests not yet read then
    // come back as ReadFileDigest gives them on a stop (read false, error 0). A memory, when
    // given, spares files it knows and learns those read.
    // With `expected` (one per path, or empty), a file is read for its SHA-256 as ReadFileDigest
    // does. With `recorded` (one per path, or empty), a file whose identity is that of its
    // entry there is known by that entry, without a search or a lock (FileDigest::byRecord); the
    // entries must outlive the reading.
    CDigestAhead(PathList paths, const std::atomic<bool>* stop, unsigned threads,
                 CDigestMemory* memory = nullptr,
                 std::vector<std::optional<ExpectedContent>> expected = {},
                 std::vector<const CVerifiedRecord::Entry*> recorded = {});
    // Waits for the helper threads, which stop after the file each is reading.
    ~CDigestAhead();
    CDigestAhead(const CDigestAhead&) = delete;
    CDigestAhead& operator=(const CDigestAhead&) = delete;

    // The digest of the file at `index` of the list, waiting until it is read.
    FileDigest Take(size_t index);
    size_t Size() const { return paths_.size(); }
    // The path at `index` of the list.
    std::string Path(size_t index) const { return paths_[index]; }
    // The record's entry handed for the file at `index`, or null.
    const CVerifiedRecord::Entry* Recorded(size_t index) const {
        return index < recorded_.size() ? recorded_[index] : nullptr;
    }
    // The order of the paths at `index` and `path`, and whether that at `a` comes before `b`.
    int ComparePath(size_t index, std::string_view path) const {
        return paths_.Compare(index, path);
    }
    bool PathLess(size_t a, size_t b) const { return paths_.Less(a, b); }

    // Helper threads for reading ahead on this machine: one per core, at least two.
    static unsigned DefaultThreads();

private:
    void Work();
    bool Quit() const { return quit_ || (stop_ && stop_->load()); }

    const PathList paths_;
    const std::atomic<bool>* stop_;
    CDigestMemory* memory_;
    const std::vector<std::optional<ExpectedContent>> expected_;
    const std::vector<const CVerifiedRecord::Entry*> recorded_;
    // A digest as read, in a third of a FileDigest's room: one is kept for every file until the
    // check ends. The SHA-256 of a signed manifest's file goes beside them.
    struct Kept {
        uint64_t size = 0;
        uint32_t crc = 0;
        int32_t error = 0;
        uint32_t sha256 = 0;  // into sha256_, plus one; 0 for none
        bool ready = false;
        bool read = false;
        bool recalled = false;
        bool byRecord = false;
    };
    std::vector<Kept> digests_;
    std::vector<Sha256Digest> sha256_;
    static constexpr size_t kNobody = SIZE_MAX;

    std::mutex lock_;
    std::condition_variable ready_cv_;  // the caller waits for the file at waitingFor_
    std::condition_variable room_;      // helpers wait for room ahead of the caller
    size_t next_ = 0;                   // the next index a helper takes
    size_t taken_ = 0;                  // the caller has taken every digest below this index
    size_t waitingFor_ = kNobody;
    unsigned blocked_ = 0;  // helpers waiting in room_
    unsigned running_ = 0;  // helpers that have not quit
    bool quit_ = false;
    std::vector<std::thread> threads_;
};
