#pragma once
// Keeps one waiting item per key: what states only the latest state replaces its older self in place,
// so it keeps its turn, and the count waiting stays bounded by the keys.

#include <algorithm>
#include <utility>

namespace base {

// `item` is moved only once its place is found, so `same` may still read it.
template <class Items, class Item, class Same>
void replace_or_append(Items& items, Item&& item, Same same) {
  auto it = std::find_if(items.begin(), items.end(), same);
  if (it != items.end())
    *it = std::forward<Item>(item);
  else
    items.push_back(std::forward<Item>(item));
}

}  // namespace base
