/*
 * Turns the texts a script run collected into styled display lines and moves its other requests
 * over as they are, keeping the order within each list.
 */
#include "script/out.hpp"

namespace script {

model::Line plain_line(std::string text, bool dimmed) {
  model::Style style;
  style.dim = dimmed;
  return model::Line::plain(std::move(text), style);
}

model::Line note_colored(std::string text, std::optional<std::uint8_t> colour) {
  if (!colour) return plain_line(std::move(text), true);
  model::Style style;
  style.fg = model::IndexedColor{*colour};
  return model::Line::plain(std::move(text), style);
}

// Callable only on a ScriptOut that is being given up: its strings and lists are moved out, so it
// must not be read afterwards.
net::ResolvedOut ScriptOut::resolve() && {
  net::ResolvedOut r;
  r.to_send = std::move(to_send);
  r.injected.reserve(injected.size());
  for (auto& i : injected) {
    r.injected.push_back(i.note ? note_colored(std::move(i.text), i.colour) : plain_line(std::move(i.text), false));
  }
  r.pane_lines.reserve(pane_lines.size());
  for (auto& [pane, text] : pane_lines) r.pane_lines.push_back(net::PaneLine{std::move(pane), plain_line(std::move(text), false)});
  r.panel_messages = std::move(panel_messages);
  r.emits = std::move(emits);
  r.gagged = gagged;
  return r;
}

}  // namespace script
