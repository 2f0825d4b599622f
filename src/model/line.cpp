/*
 * Builds single-span lines and joins spans back into bare text; a note is a plain line with a dim
 * style.
 */
#include "model/line.hpp"

namespace model {

Line Line::plain(std::string text, Style style) {
  Line line;
  line.spans.push_back(Span{std::move(text), style});
  return line;
}

Line Line::note(std::string text) {
  Style dim;
  dim.dim = true;
  return plain(std::move(text), dim);
}

std::string Line::text() const {
  std::string out;
  for (const auto& span : spans) out += span.text;
  return out;
}

}  // namespace model
