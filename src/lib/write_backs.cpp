/*
 * Each write-back hands profiles::update_as a callback that edits the profile and answers whether
 * it changed anything, then passes the result through written(), which logs a failed save. A world
 * without a name returns before the store is touched. Only save_vars tells its caller of a
 * failure; the other two end at the log.
 */
#include "lib/write_backs.hpp"

#include <algorithm>

#include "logs/log.hpp"
#include "profiles/store.hpp"

namespace lib {

namespace {

constexpr std::string_view profiles_target = "brask::profiles";

// A world that is gone takes nothing and says nothing; a failed save is worth a warning.
profiles::Write written(const profiles::WriteBack& result, const char* warning) {
  if (result.outcome == profiles::Write::failed) logs::warn(profiles_target, warning, {logs::text("error", result.error)});
  return result.outcome;
}

// The system's words at the end of a store failure ("could not write {file}: {reason}").
std::string_view reason_of(std::string_view failure) {
  // The last separator counts, so "could not write a: b: disk full" gives "disk full"; a failure
  // without one comes back whole. The view points into the argument, which must outlive it.
  const std::size_t cut = failure.rfind(": ");
  return cut == std::string_view::npos ? failure : failure.substr(cut + 2);
}

}  // namespace

base::Status save_vars(const profiles::WorldRef& world, const vars::Changes& changes) {
  if (world.name.empty() || changes.empty()) return {};
  const auto result = profiles::update_as(world, [&](profiles::Profile& p) {
    vars::apply(p.variables, changes);
    return profiles::Changed::yes;
  });
  if (written(result, "could not save variables") != profiles::Write::failed) return {};
  std::string reason(reason_of(result.error));
  // The note adds its own full stop, so a reason such as "disk full." loses its own first and does
  // not end in two.
  if (reason.ends_with('.')) reason.pop_back();
  return base::err("Could not save the variables of " + world.name + ": " + reason + ". Brask will try again.");
}



void disable_rule(const profiles::WorldRef& world, const std::string& id) {
  if (world.name.empty()) return;
  // Shared by the four passes below, so a match in one list is enough to save. A rule that was
  // already off still counts as a match.
  bool matched = false;
  const auto result = profiles::update_as(world, [&](profiles::Profile& p) {
    auto off = [&](auto& list) {
      for (auto& rule : list)
        if (rule.id == id) {
          rule.enabled = false;
          matched = true;
        }
    };
    off(p.triggers);
    off(p.aliases);
    off(p.timers);
    off(p.macros);
    return matched ? profiles::Changed::yes : profiles::Changed::no;
  });
  if (result.outcome == profiles::Write::unchanged)
    logs::info("brask::script", "a failing rule is not this world's to disable", {logs::text("rule", id)});
  written(result, "could not disable a failing rule");
}

void retire_timer(const profiles::WorldRef& world, std::string_view id, bool delete_after) {
  if (world.name.empty()) return;
  const auto result = profiles::update_as(world, [&](profiles::Profile& p) {
    auto& list = p.timers;
    if (delete_after) {
      const auto removed = std::erase_if(list, [&](const timer::Timer& t) { return t.id == id; });
      return removed ? profiles::Changed::yes : profiles::Changed::no;
    }
    // Switches off only the first timer of the id, whereas the removal above takes every one. A
    // timer already off answers no change.
    auto it = std::find_if(list.begin(), list.end(), [&](const timer::Timer& t) { return t.id == id; });
    if (it == list.end() || !it->enabled) return profiles::Changed::no;
    it->enabled = false;
    return profiles::Changed::yes;
  });
  written(result, "could not retire a one-shot timer");
}

}  // namespace lib
