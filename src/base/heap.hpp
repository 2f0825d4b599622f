#pragma once
// The C library keeps the pages of freed memory for later allocations, so a process that once held a
// flood's worth stays that size. This hands the free pages back to the system.

namespace base {

// Costs a walk over the heap's free blocks (a few milliseconds at most): call it when a burst of work
// has ended, not on every step. Where the C library keeps nothing back (or cannot say), it does nothing.
void give_back_free_heap();

}  // namespace base
