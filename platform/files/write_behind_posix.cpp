#include <fcntl.h>
#include <unistd.h>

#include "platform/files/write_behind.h"

namespace plat {

WriteBehind::~WriteBehind() {
    Release();
}

void WriteBehind::Hand(int fd, uint64_t from, uint64_t to) {
    if (fd < 0 || to <= from)
        return;
    // Errors here change nothing but when the bytes reach the disk: they are left to the
    // writeback the kernel does anyway.
    ::sync_file_range(fd, off64_t(from), off64_t(to - from), SYNC_FILE_RANGE_WRITE);
    const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0)
        return;
    held_.push_back({held, from, to});
    heldBytes_ += to - from;
    Retire(kTrailBytes);
}

void WriteBehind::Retire(uint64_t keep) {
    while (!held_.empty() && (heldBytes_ > keep || held_.size() > kMaxHeldPieces)) {
        const Held oldest = held_.front();
        held_.pop_front();
        heldBytes_ -= oldest.to - oldest.from;
        // Only pages already on the disk are dropped: the writer never waits for the disk, and
        // a page still being written stays cached as it would without this. The page that the
        // previous piece ended in is dropped with this one.
        const uint64_t start = oldest.from & ~uint64_t(4095);
        ::posix_fadvise(oldest.fd, off_t(start), off_t(oldest.to - start), POSIX_FADV_DONTNEED);
        ::close(oldest.fd);
    }
}

void WriteBehind::Release() {
    for (const Held& held : held_)
        ::close(held.fd);
    held_.clear();
    heldBytes_ = 0;
}

}  // namespace plat
