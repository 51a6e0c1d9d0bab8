#include "launcher/update/digest_ahead.h"

#include <algorithm>

#include "platform/files/file.h"
#include "platform/threads/thread.h"

namespace {

// How far the helpers may run ahead of the caller, in files: enough to keep every core busy
// over a run of small files, little enough that a stop or an early end wastes no reading.
constexpr size_t kFilesAhead = 64;

}  // namespace

PathList::PathList(const std::vector<std::string>& paths) {
    size_t bytes = 0;
    for (const std::string& path : paths)
        bytes += path.size();
    Reserve(paths.size(), bytes);
    for (const std::string& path : paths)
        Add(path);
}

void PathList::Add(std::string_view path) {
    const bool prefixed = !prefix_.empty() && path.starts_with(prefix_);
    text_ += prefixed ? path.substr(prefix_.size()) : path;
    ends_.push_back(text_.size());
    prefixed_.push_back(prefixed);
}

void PathList::Append(const PathList& other) {
    if (other.prefix_ != prefix_) {
        for (size_t index = 0; index < other.size(); ++index)
            Add(other[index]);
        return;
    }
    const size_t offset = text_.size();
    text_ += other.text_;
    for (const size_t end : other.ends_)
        ends_.push_back(offset + end);
    prefixed_.insert(prefixed_.end(), other.prefixed_.begin(), other.prefixed_.end());
}

std::string PathList::operator[](size_t index) const {
    const std::string_view stored = Stored(index);
    return prefixed_[index] ? prefix_ + std::string(stored) : std::string(stored);
}

int PathList::Compare(size_t index, std::string_view path) const {
    const std::string_view stored = Stored(index);
    if (!prefixed_[index])
        return stored.compare(path);
    // The prefix and the rest compared with the path in turn.
    const size_t head = std::min(prefix_.size(), path.size());
    if (const int order = std::string_view(prefix_).compare(0, head, path.substr(0, head)))
        return order;
    if (path.size() < prefix_.size())
        return 1;
    return stored.compare(path.substr(prefix_.size()));
}

bool PathList::Less(size_t a, size_t b) const {
    if (prefixed_[a] && prefixed_[b])
        return Stored(a) < Stored(b);
    return Compare(a, (*this)[b]) < 0;
}

CDigestAhead::CDigestAhead(PathList paths, const std::atomic<bool>* stop, unsigned threads,
                           CDigestMemory* memory,
                           std::vector<std::optional<ExpectedContent>> expected,
                           std::vector<const CVerifiedRecord::Entry*> recorded)
    : paths_(std::move(paths)),
      stop_(stop),
      memory_(memory),
      expected_(std::move(expected)),
      recorded_(std::move(recorded)),
      digests_(paths_.size()) {
    threads = std::clamp<unsigned>(threads, 1, 16);
    const unsigned helpers = unsigned(std::min<size_t>(threads, paths_.size()));
    // Counted before any starts: a helper that ends at once (a stop, or files known without
    // reading) counts itself out while the others are still being started.
    running_ = helpers;
    for (unsigned i = 0; i < helpers; ++i)
        threads_.emplace_back([this] { Work(); });
}

CDigestAhead::~CDigestAhead() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        quit_ = true;
    }
    room_.notify_all();
    ready_cv_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

unsigned CDigestAhead::DefaultThreads() {
    return std::max(2u, std::thread::hardware_concurrency());
}

void CDigestAhead::Work() {
    plat::SetCurrentThreadName("digest ahead");
    plat::FileIdentities identities;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        if (!Quit() && next_ < paths_.size() && next_ >= taken_ + kFilesAhead) {
            // No room ahead of the caller: the helper sleeps until half the window is free again,
            // not for every file the caller takes.
            ++blocked_;
            room_.wait(hold, [this] {
                return Quit() || next_ >= paths_.size() || next_ < taken_ + kFilesAhead / 2;
            });
            --blocked_;
        }
        if (Quit() || next_ >= paths_.size()) {
            // A caller waiting for a file nobody will read now must learn of the stop.
            --running_;
            ready_cv_.notify_all();
            room_.notify_all();
            return;
        }
        const size_t index = next_++;
        hold.unlock();
        const std::string path = paths_[index];
        FileDigest digest;
        plat::FileIdentity identity;
        // A file as its record entry has it holds what was recorded; a link at its name never
        // has a regular file's identity.
        if (const CVerifiedRecord::Entry* entry = Recorded(index);
            entry && identities.RegularFileIdentity(path, identity) &&
            identity == entry->identity) {
            digest.read = digest.recalled = digest.byRecord = true;
            digest.size = entry->identity.size;
            digest.crc = entry->crc;
        } else {
            digest = ReadFileDigest(
                path, stop_, memory_,
                index < expected_.size() && expected_[index] ? &*expected_[index] : nullptr);
        }
        hold.lock();
        Kept& kept = digests_[index];
        kept.size = digest.size;
        kept.crc = digest.crc;
        kept.error = digest.error;
        kept.read = digest.read;
        kept.recalled = digest.recalled;
        kept.byRecord = digest.byRecord;
        if (digest.sha256) {
            sha256_.push_back(*digest.sha256);
            kept.sha256 = uint32_t(sha256_.size());
        }
        kept.ready = true;
        // Only the caller waiting for this very file is woken: most files are ready before they
        // are asked for, and a wake-up per file costs more than reading a known one.
        if (waitingFor_ == index)
            ready_cv_.notify_one();
    }
}

FileDigest CDigestAhead::Take(size_t index) {
    std::unique_lock<std::mutex> hold(lock_);
    if (index >= paths_.size())
        return {};
    // After a stop the helpers quit; the caller then gets what a stopped reading gives.
    if (!digests_[index].ready && running_ > 0) {
        waitingFor_ = index;
        ready_cv_.wait(hold, [&] { return digests_[index].ready || running_ == 0; });
        waitingFor_ = kNobody;
    }
    const Kept& kept = digests_[index];
    if (!kept.ready)
        return {};
    taken_ = std::max(taken_, index + 1);
    if (blocked_ > 0 && next_ < taken_ + kFilesAhead / 2)
        room_.notify_all();
    FileDigest digest;
    digest.read = kept.read;
    digest.recalled = kept.recalled;
    digest.byRecord = kept.byRecord;
    digest.error = kept.error;
    digest.size = kept.size;
    digest.crc = kept.crc;
    if (kept.sha256 != 0)
        digest.sha256 = sha256_[kept.sha256 - 1];
    return digest;
}
