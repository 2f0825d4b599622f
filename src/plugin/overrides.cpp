/*
 * Applies a world's edits and switches to a plugin's rules in place, then lists the entries that
 * found no target. Edits come first, item by item; afterwards the ids and variable names of the
 * rules are gathered into sets, and each entry is looked up there. No step adds, removes or
 * renames an item's id or a variable, so the sets match what the edits were compared with.
 */
#include "plugin/overrides.hpp"

#include <algorithm>
#include <set>

#include "base/space.hpp"
#include "json/writer.hpp"

namespace plugin {
namespace {

bool holds(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// With repeated ids the first item wins. The pointer leads into the list and holds only while the
// list is unchanged; null means no match.
template <class Item>
const Item* first_with_id(const std::vector<Item>& list, std::string_view id) {
  auto found = std::find_if(list.begin(), list.end(), [&](const Item& i) { return i.id == id; });
  return found == list.end() ? nullptr : &*found;
}

// Triggers, aliases, timers and macros: an edited copy replaces the item, then the switches.
template <class Item>
void apply_to(std::vector<Item>& items, const std::vector<Item>& edits, const std::vector<std::string>& disabled,
              const std::vector<std::string>& enabled) {
  for (auto& item : items) {
    if (const Item* edit = first_with_id(edits, item.id)) {
      // The assignment below overwrites the whole item, owner included, so the owner is set aside
      // first and put back after.
      auto owner = std::move(item.owner);
      item = *edit;
      item.owner = std::move(owner);
    }
    // Runs after the edit, so a switch beats the flag in the edited copy. An id in both lists ends
    // up disabled; an id in neither keeps the flag it has by now.
    if (holds(disabled, item.id))
      item.enabled = false;
    else if (holds(enabled, item.id))
      item.enabled = true;
  }
}

template <class Item>
void add_ids(std::set<std::string, std::less<>>& pool, const std::vector<Item>& items) {
  for (const auto& item : items) pool.insert(item.id);
}

}  // namespace

// apply_overrides itself produces just the first two kinds. The return after the switch covers a
// value outside the enumerators, which an enum class can still hold.
std::string_view name(Orphan::Kind kind) {
  switch (kind) {
    case Orphan::Kind::switched: return "switched";
    case Orphan::Kind::edited: return "edited";
    case Orphan::Kind::uninstalled: return "uninstalled";
  }
  return "switched";
}

std::vector<Orphan> apply_overrides(Rules& rules, std::string_view plugin_id,
                                    const std::vector<std::string>& disabled,
                                    const std::vector<std::string>& enabled, const Rules& edited) {
  apply_to(rules.triggers, edited.triggers, disabled, enabled);
  apply_to(rules.aliases, edited.aliases, disabled, enabled);
  apply_to(rules.timers, edited.timers, disabled, enabled);
  apply_to(rules.macros, edited.macros, disabled, enabled);
  for (auto& variable : rules.variables) {
    const auto name = base::trim_space(variable.name);
    // Both names are trimmed, so an edit for " hp " reaches the variable "hp". Only the value is
    // taken; the variable keeps its own name and other fields.
    auto edit = std::find_if(edited.variables.begin(), edited.variables.end(),
                             [&](const vars::Variable& v) { return base::trim_space(v.name) == name; });
    if (edit != edited.variables.end()) variable.value = edit->value;
  }
  for (auto& pane : rules.panes) {
    if (const auto* edit = first_with_id(edited.panes, pane.id)) {
      // Unlike the items in apply_to, a pane is not replaced whole: its other fields stay as the
      // plugin gives them.
      pane.name = edit->name;
      pane.timestamps = edit->timestamps;
      pane.scrollback = edit->scrollback;
    }
  }

  // One id pool for every kind that has ids: an entry names an item, whatever its kind.
  std::set<std::string, std::less<>> ids;
  add_ids(ids, rules.triggers);
  add_ids(ids, rules.aliases);
  add_ids(ids, rules.timers);
  add_ids(ids, rules.macros);
  add_ids(ids, rules.panes);
  std::set<std::string, std::less<>> names;
  for (const auto& v : rules.variables) names.emplace(base::trim_space(v.name));

  std::vector<Orphan> orphans;
  // One set serves all the lists below, so the first report decides the kind. If "t1" is gone from
  // the plugin but stands in both disabled and edited.triggers, it comes back once, as switched.
  std::set<std::string, std::less<>> reported;
  auto report = [&](std::string_view id, Orphan::Kind kind) {
    if (reported.emplace(id).second) orphans.push_back({std::string(plugin_id), std::string(id), kind});
  };
  for (const auto* list : {&disabled, &enabled})
    for (const auto& id : *list)
      if (!ids.contains(id)) report(id, Orphan::Kind::switched);
  auto edited_ids = [&](const auto& items) {
    for (const auto& item : items)
      if (!ids.contains(item.id)) report(item.id, Orphan::Kind::edited);
  };
  edited_ids(edited.triggers);
  edited_ids(edited.aliases);
  edited_ids(edited.timers);
  edited_ids(edited.macros);
  edited_ids(edited.panes);
  for (const auto& v : edited.variables) {
    const auto name = base::trim_space(v.name);
    if (!names.contains(name)) report(name, Orphan::Kind::edited);
  }
  return orphans;
}

std::string to_json(const std::vector<Orphan>& orphans) {
  json::Writer w(json::Style::compact);
  w.begin_array();
  for (const auto& o : orphans) {
    w.begin_object();
    w.key("plugin");
    w.string(o.plugin);
    w.key("id");
    w.string(o.id);
    w.key("kind");
    w.string(name(o.kind));
    w.end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace plugin
