#include "macros/matching.hpp"

#include <algorithm>

namespace macros {

std::vector<const Macro*> matching(const std::vector<Macro>& list, std::string_view key) {
  std::vector<const Macro*> out;
  if (key.empty() || key.size() > max_key_bytes) return out;
  for (const auto& m : list)
    if (m.enabled && m.key == key) out.push_back(&m);
  // Stable, so equal priorities keep list order: the user's macros come before the plugins'.
  std::stable_sort(out.begin(), out.end(), [](const Macro* a, const Macro* b) { return a->priority < b->priority; });
  const auto stop = std::find_if(out.begin(), out.end(), [](const Macro* m) { return m->stop; });
  if (stop != out.end()) out.erase(stop + 1, out.end());
  return out;
}

}  // namespace macros
