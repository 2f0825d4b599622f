/*
 * Turns one typed line into commands, or into a refusal with a message. expand_typed tries its
 * cases in a fixed order: raw text while echo is off, then a speedwalk behind the prefix, then
 * stack. Text that does not parse as a speedwalk is no error; the whole line, prefix included,
 * goes on to stack. Passing a cap refuses the whole line instead of shortening it.
 */
#include "input/expand.hpp"

#include <optional>

namespace input {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

struct Speedwalk {
  std::vector<std::string> steps;
  bool over_cap = false;
};

// nullopt when the text is no speedwalk; over_cap as soon as the steps would pass the cap.
std::optional<Speedwalk> read_speedwalk(std::string_view text, std::uint64_t cap) {
  Speedwalk walk;
  std::uint64_t total = 0;
  std::size_t i = 0;
  while (true) {
    while (i < text.size() && is_space(text[i])) ++i;
    if (i >= text.size()) break;
    std::uint64_t count = 0;
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
      // Tested before multiplying, so count cannot wrap round to a small number.
      if (count > (UINT64_MAX - digit) / 10) return std::nullopt;
      count = count * 10 + digit;
      digits = true;
      ++i;
    }
    if (!digits) count = 1;
    // A zero count or a number without a direction, as at the end of "3n2", rejects the whole
    // text.
    if (count == 0 || i >= text.size()) return std::nullopt;
    std::string_view direction;
    if (i + 1 < text.size()) {
      const std::string_view two = text.substr(i, 2);
      // Two letters win over one: "2ne" is two steps northeast, while "2n e" is n, n, e.
      if (two == "ne" || two == "nw" || two == "se" || two == "sw") direction = two;
    }
    if (direction.empty()) {
      const char c = text[i];
      if (c == 'n' || c == 's' || c == 'e' || c == 'w' || c == 'u' || c == 'd') direction = text.substr(i, 1);
    }
    if (direction.empty()) return std::nullopt;
    i += direction.size();
    // Testing count alone first keeps the sum from overflowing. The check comes before the steps
    // are added, so a huge count allocates nothing.
    if (count > cap || total + count > cap) {
      walk.over_cap = true;
      return walk;
    }
    total += count;
    for (std::uint64_t k = 0; k < count; ++k) walk.steps.emplace_back(direction);
  }
  if (walk.steps.empty()) return std::nullopt;
  return walk;
}

TypedLine stack(std::string_view text, std::string_view sep, std::uint32_t cap) {
  // An empty separator would match everywhere and the loop below would never advance.
  if (sep.empty()) return Lines{{std::string(text)}};
  // Split at single separators; a doubled one is a literal separator and never splits.
  std::vector<std::string> commands;
  std::string piece;
  const auto finish_piece = [&] {
    const std::string_view trimmed = trim(piece);
    if (!trimmed.empty()) commands.emplace_back(trimmed);
    piece.clear();
  };
  std::size_t i = 0;
  // A line that opens with a lone separator means it: a MUSH semipose (`;'s hat falls off`), a
  // MOO evaluation. The first command keeps it.
  if (text.compare(0, sep.size(), sep) == 0 && text.compare(sep.size(), sep.size(), sep) != 0) {
    piece.append(sep);
    i = sep.size();
  }
  while (i < text.size()) {
    // A match here proves that i + sep.size() lies within the text, where the next compare starts;
    // past the end it would throw. Pairs are taken from the left: with ";", "a;;b;c" gives "a;b"
    // and "c".
    if (text.compare(i, sep.size(), sep) != 0) {
      piece += text[i++];
    } else if (text.compare(i + sep.size(), sep.size(), sep) == 0) {
      piece.append(sep);
      i += 2 * sep.size();
    } else {
      finish_piece();
      i += sep.size();
    }
  }
  finish_piece();
  // A blank line has no pieces left after trimming, yet still yields one command, untrimmed.
  if (commands.empty()) return Lines{{std::string(text)}};
  if (commands.size() > cap)
    return Refused{"That line stacks into more than " + std::to_string(cap) + " commands; not sending it."};
  return Lines{std::move(commands)};
}

}  // namespace

TypedLine expand_typed(std::string_view text, bool echo_off, const InputCfg& cfg, std::uint32_t stack_cap,
                       std::uint32_t speedwalk_cap) {
  if (echo_off) return Raw{std::string(text)};
  const std::string_view prefix = cfg.speedwalk_prefix;
  if (!prefix.empty() && text.substr(0, prefix.size()) == prefix) {
    const std::string_view rest = trim(text.substr(prefix.size()));
    // A prefix with nothing after it is an ordinary line.
    if (!rest.empty()) {
      if (auto walk = read_speedwalk(rest, speedwalk_cap)) {
        if (walk->over_cap)
          return Refused{"That speedwalk is over " + std::to_string(speedwalk_cap) + " steps; not sending it."};
        return Lines{std::move(walk->steps)};
      }
    }
  }
  return stack(text, cfg.stack_char, stack_cap);
}

}  // namespace input
