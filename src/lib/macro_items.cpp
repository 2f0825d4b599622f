/*
 * Turns the macros that fired into one list of outgoing items, in firing order. A script action
 * becomes a job; a send action is cut into lines, and each line is offered to the aliases, ending
 * as its own encoded bytes, as the alias's lines or as the alias's script.
 */
#include "lib/macro_items.hpp"

#include <string_view>
#include <utility>

#include "base/space.hpp"
#include "trigger/alias.hpp"

namespace lib {

std::vector<std::string_view> command_lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A line feed at the very end leaves no text, so "a\n" gives one line. The views point into
    // the caller's text, which must outlive them.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!base::is_blank(line)) out.push_back(line);
  }
  return out;
}

base::Result<DispatchList> macro_items(const std::vector<const macros::Macro*>& fired,
                                       const trigger::CompiledList& aliases, net::Encoding encoding) {
  DispatchList list;
  // A plugin's lines carry its id, so what is queued or delayed when it is switched off is not sent.
  auto raw = [&](std::string_view command, std::optional<std::chrono::nanoseconds> delay,
                 const std::optional<std::string>& owner) -> base::Status {
    auto bytes = net::encode_command(command, encoding);
    if (!bytes) return base::err(bytes.take_error());
    list.push_back({net::Outgoing{net::Outgoing::Raw{std::move(*bytes), owner}}, delay});
    return {};
  };
  for (const macros::Macro* m : fired) {
    if (const auto* code = std::get_if<trigger::Action::Code>(&m->action)) {
      trigger::ScriptJob job{code->source, {}, trigger::RuleRef{m->id, m->name}, m->owner, std::nullopt};
      list.push_back({net::Outgoing{net::Outgoing::Job{std::move(job)}},
                      dispatch_delay(trigger::draw_delay(m->delay_min, m->delay_max))});
      continue;
    }
    const auto* send = std::get_if<trigger::Action::Send>(&m->action);
    if (!send) continue;  // gag, highlight and route do nothing here, yet the macro fired
    for (std::string_view line : command_lines(send->command)) {
      auto expanded = trigger::expand_alias(aliases, line);
      base::Status added;
      if (!expanded) {
        // The delay is drawn anew for each line, so with a range two lines of one macro can wait
        // differently.
        added = raw(line, dispatch_delay(trigger::draw_delay(m->delay_min, m->delay_max)), m->owner);
      } else if (auto* lines = std::get_if<trigger::AliasLines>(&*expanded)) {
        for (const auto& out : lines->lines) {
          // A line for which the alias names no owner takes the macro's.
          added = raw(out.text, dispatch_delay(out.delay), out.owner ? out.owner : m->owner);
          if (!added) break;
        }
      } else {
        auto& job = std::get<trigger::AliasScript>(*expanded).job;
        // The wait moves from the job to the list entry, so it is read before the reset and the
        // move.
        auto delay = dispatch_delay(job.delay);
        job.delay.reset();
        list.push_back({net::Outgoing{net::Outgoing::Job{std::move(job)}}, delay});
      }
      // A script leaves the status at success; only encoding sets a failure.
      if (!added) return base::err(added.take_error());
    }
  }
  return list;
}

}  // namespace lib
