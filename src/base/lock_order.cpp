#include "base/lock_order.hpp"

#ifdef BRASK_LOCK_ORDER

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace base::lock_order {

namespace {

// The names this thread holds, in the order it took them.
thread_local std::vector<const char*> held;

struct Seen {
  std::mutex mutex;
  std::set<std::pair<std::string, std::string>> pairs;  // (held, then taken)
};

Seen& seen() {
  static Seen* all = new Seen;  // never destroyed: threads may still lock while the process ends
  return *all;
}

}  // namespace

void taking(const char* name) {
  const std::string taken(name);
  Seen& all = seen();
  {
    std::lock_guard lock(all.mutex);
    for (const char* before : held) {
      const std::string first(before);
      if (first == taken) continue;
      if (all.pairs.count({taken, first})) {
        std::fprintf(stderr,
                     "lock order broken: \"%s\" taken while \"%s\" is held, but \"%s\" was taken before while \"%s\" was "
                     "held\n",
                     name, before, before, name);
        std::fflush(stderr);
        std::abort();
      }
      all.pairs.emplace(first, taken);
    }
  }
  held.push_back(name);
}

void released(const char* name) {
  for (auto it = held.rbegin(); it != held.rend(); ++it)
    if (*it == name) {
      held.erase(std::next(it).base());
      return;
    }
}

}  // namespace base::lock_order

#endif
