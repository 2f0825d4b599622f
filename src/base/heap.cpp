#include "base/heap.hpp"

// <malloc.h> first: it brings the C library's own header that says whether this is glibc.
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace base {

void give_back_free_heap() {
#if defined(__GLIBC__)
  // 0: keep no slack at the top; glibc also releases whole free pages inside every arena.
  malloc_trim(0);
#endif
}

}  // namespace base
