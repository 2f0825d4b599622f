#include "lib/write_backs.hpp"

#include <utility>

#include "logs/log.hpp"
#include "profiles/store.hpp"

namespace lib {

void save_vars(std::string_view world, std::vector<vars::Variable> list) {
  bool read = false;
  auto saved = profiles::update(world, [&](profiles::Profile& p) {
    read = true;
    p.variables = std::move(list);
    return profiles::Changed::yes;
  });
  if (!saved && read) logs::warn("brask::profiles", "could not save variables", {logs::text("error", saved.error())});
}

}  // namespace lib
