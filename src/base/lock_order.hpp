#pragma once
// The order in which named locks are taken, checked while the program runs in test and debug
// builds (BRASK_LOCK_ORDER): every pair a thread takes, held then taken, is remembered, and the
// first pair taken the other way round ends the process at once with both names, before the two
// threads that would wait for each other ever meet. Locks of one name (one per session) are not
// ordered among themselves.

namespace base::lock_order {

#ifdef BRASK_LOCK_ORDER
inline constexpr bool checked = true;
// Called before the lock is taken, then once it is released.
void taking(const char* name);
void released(const char* name);
#else
inline constexpr bool checked = false;
inline void taking(const char*) {}
inline void released(const char*) {}
#endif

}  // namespace base::lock_order
