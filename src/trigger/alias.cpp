/*
 * Finds the first enabled alias whose pattern matches a typed command and turns its action into
 * lines to send or a script to run. The captures reach expand_lines or extract through a
 * MatchView, which only points at the command and the captures, while the result holds its own
 * strings.
 */
#include "trigger/alias.hpp"

namespace trigger {

std::optional<AliasResult> expand_alias(const CompiledList& aliases, std::string_view command) {
  std::vector<Capture> captures;
  for (std::size_t i = 0; i < aliases.size(); ++i) {
    if (!aliases.enabled(i)) continue;
    const Compiled& alias = aliases.rules()[i];
    const Trigger& t = alias.trigger;
    // An aborted attempt (the backtracking limit) is no match, silently.
    if (alias.regex.search(command, captures) != Search::matched) continue;
    const MatchView match{command, &captures, &alias.regex.named_groups()};
    return std::visit(
        [&](const auto& action) -> AliasResult {
          using A = std::decay_t<decltype(action)>;
          if constexpr (std::is_same_v<A, action::Send>) {
            return AliasLines{expand_lines(action.command, match, t.delay_min, t.delay_max, t.owner)};
          } else if constexpr (std::is_same_v<A, action::Code>) {
            return AliasScript{ScriptJob{action.source, extract(match, alias.names), RuleRef{t.id, t.name}, t.owner,
                                         draw_delay(t.delay_min, t.delay_max)}};
          } else if constexpr (std::is_same_v<A, action::Gag>) {
            return AliasLines{};
          } else {
            // The remaining actions have no effect on a command, so it goes out unchanged; the
            // walk still ends here and later aliases are not tried.
            return AliasLines{{Outbound::now(std::string(command))}};
          }
        },
        static_cast<const Action::variant&>(t.action));
  }
  return std::nullopt;
}

}  // namespace trigger
