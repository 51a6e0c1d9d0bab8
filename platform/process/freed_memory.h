#pragma once
// The allocator keeps freed memory counted against the process until it gives the pages back,
// which it does by itself only at the top of a heap. A large structure freed by a thread before
// the next is built elsewhere would otherwise still count at the peak.
#include <cstddef>

namespace plat {

// Gives the whole pages of freed memory back to the system. It walks the allocator's free lists:
// for after freeing something large, not for a loop.
void ReturnFreedMemory();

// Blocks of `bytes` and more get pages of their own, which go back to the system when the block
// is freed. The allocator otherwise raises that bound to the largest such block freed so far, so
// that later large blocks (a manifest's text, a table of every file of a game) come from the
// heap, and what they leave when freed stays counted. Once, at the start of a program.
void GiveLargeBlocksTheirOwnPages(size_t bytes);

}  // namespace plat
