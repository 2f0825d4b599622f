/*
 * Turns a rule's match into filled-in command lines, copied captures and drawn delays. MatchView
 * resolves group numbers and names against the searched text, expand_lines and extract read it,
 * and each outgoing line gets its own draw from draw_delay. The view owns nothing, so the text,
 * captures and names it points at must outlive its use.
 */
#include "trigger/effects.hpp"

#include <algorithm>
#include <cmath>
#include <random>

namespace trigger {

namespace {

constexpr double max_delay_seconds = 120.0;

bool is_blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; });
}

double clamp_delay(double seconds) {
  // NaN needs its own test, since std::clamp would hand it back: its ordering comparisons are
  // false.
  if (std::isnan(seconds)) return 0.0;
  return std::clamp(seconds, 0.0, max_delay_seconds);
}

}  // namespace

std::string_view MatchView::group(std::size_t index) const {
  if (!captures || index >= captures->size()) return {};
  const Capture& c = (*captures)[index];
  if (!c.matched) return {};
  // The offsets are valid only for the text that was searched; with another text, substr could cut
  // the wrong part or throw.
  return text.substr(c.begin, c.end - c.begin);
}

std::optional<std::size_t> MatchView::named_group(std::string_view name) const {
  if (!names || !captures) return std::nullopt;
  // With (?J) one name can stand for several groups: the one that took part counts.
  for (const auto& [number, group_name] : *names)
    if (group_name == name && number < captures->size() && (*captures)[number].matched) return number;
  return std::nullopt;
}

std::string_view MatchView::named(std::string_view name) const {
  const auto number = named_group(name);
  return number ? group(*number) : std::string_view();
}

Matches extract(const MatchView& match, const std::vector<std::string>& names) {
  Matches out;
  const std::size_t count = match.captures ? match.captures->size() : 0;
  out.groups.reserve(count);
  // A group that took no part still gets an empty string, so the position stays equal to the group
  // number.
  for (std::size_t g = 0; g < count; ++g) out.groups.emplace_back(match.group(g));
  for (const auto& name : names)
    if (const auto number = match.named_group(name)) out.named.emplace_back(name, std::string(match.group(*number)));
  return out;
}

std::vector<Outbound> expand_lines(std::string_view text, const MatchView& match, double delay_min, double delay_max,
                                   const std::optional<std::string>& owner) {
  std::vector<Outbound> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (!line.empty() && !is_blank(line)) {
      std::string command;
      command.reserve(line.size());
      for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c != '%' || i + 1 >= line.size()) {
          command += c;
          continue;
        }
        const char next = line[i + 1];
        if (next == '%') {
          command += '%';
          ++i;
        } else if (next >= '0' && next <= '9') {
          // Only one digit counts: %12 is group 1 followed by a literal 2.
          command += match.group(static_cast<std::size_t>(next - '0'));
          ++i;
        } else if (next == '<') {
          const std::size_t close = line.find('>', i + 2);
          if (close == std::string_view::npos) {
            // Without a closing bracket the rest of the line is taken as the name.
            command += match.named(line.substr(i + 2));
            break;
          }
          command += match.named(line.substr(i + 2, close - (i + 2)));
          i = close;
        } else {
          command += c;
        }
      }
      // Blankness was tested on the template, so a line that is just %1 still sends an empty
      // command when group 1 is empty.
      out.push_back(Outbound{std::move(command), draw_delay(delay_min, delay_max), owner});
    }
    if (last) break;
  }
  return out;
}

std::optional<Delay> draw_delay(double delay_min, double delay_max) {
  const double low = clamp_delay(delay_min);
  const double high = clamp_delay(delay_max);
  if (low == 0.0 && high == 0.0) return std::nullopt;
  double seconds = low;
  // With the maximum at or below the minimum the delay is fixed: 5 and 2 give 5 seconds.
  if (high > low) {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    seconds = std::uniform_real_distribution<double>(low, high)(generator);
  }
  if (seconds == 0.0) return std::nullopt;
  return Delay(seconds);
}

}  // namespace trigger
