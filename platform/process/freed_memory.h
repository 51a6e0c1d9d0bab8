#pragma once
// The allocator keeps freed memory counted against the process until it gives the pages back,
// which it does by itself only at the top of a heap. A large structure freed by a thread before
// the next is built elsewhere would otherwise still count at the peak.
namespace plat {

// Gives the whole pages of freed memory back to the system. It walks the allocator's free lists:
// for after freeing something large, not for a loop.
void ReturnFreedMemory();

}  // namespace plat
