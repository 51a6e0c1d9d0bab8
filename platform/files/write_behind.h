#pragma once
// Keeps the page cache small while many files are written in a row. The written bytes are handed
// to the disk in the background as they come, and the cached pages of bytes already on the disk
// are given back, so that writing a whole installation recycles a few dozen megabytes of memory
// instead of taking fresh pages for every byte (which costs more than the copy itself on a
// machine whose free memory is handed back to its host) and evicting everything else cached.
// The writer never waits for the disk: pages still being written when their turn comes stay
// cached. It never changes what a file holds, only when its bytes reach the disk.
#include <cstdint>
#include <deque>

namespace plat {

class WriteBehind {
public:
    // Bytes started to the disk at a time, and how far dropping them trails behind.
    static constexpr uint64_t kWindowBytes = 8ull << 20;
    static constexpr uint64_t kTrailBytes = 64ull << 20;
    // Smaller files are not worth starting the disk for one by one.
    static constexpr uint64_t kSmallestFileBytes = 1ull << 20;
    // Pieces whose pages are still held; each holds a descriptor.
    static constexpr size_t kMaxHeldPieces = 256;

    WriteBehind() = default;
    // Gives back what is held without waiting for the disk.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Bytes [from, to) of the file open as `fd` are written: they start to the disk, and a
    // duplicate of the descriptor is held until what of them is on the disk is dropped from the
    // cache, once kTrailBytes more were handed over (or kMaxHeldPieces more pieces). The caller
    // hands a large file over a window at a time as it writes it, and the rest once it is complete.
    void Hand(int fd, uint64_t from, uint64_t to);
    // Lets go of whatever is held without waiting for the disk (pages not yet written stay
    // cached).
    void Release();

private:
    struct Held {
        int fd;
        uint64_t from;
        uint64_t to;
    };
    // Drops the oldest held bytes that are on the disk, while more than `keep`
    // bytes or more than kMaxHeldPieces pieces are held.
    void Retire(uint64_t keep);

    std::deque<Held> held_;
    uint64_t heldBytes_ = 0;
};

}  // namespace plat
