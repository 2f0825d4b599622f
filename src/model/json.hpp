#pragma once
// The compact JSON form of the styled-text model, as the page reads it. Kept apart from line.hpp
// so that the codecs, which build lines, never see a JSON writer.

#include <optional>
#include <string>

#include "model/line.hpp"

namespace model {

void append_json(std::string& out, const Color& color);
void append_json(std::string& out, const Style& style);
void append_json(std::string& out, const Span& span);
void append_json(std::string& out, const Line& line);
// An absent line is written as null.
void append_json(std::string& out, const std::optional<Line>& line);

template <class T>
std::string to_json(const T& value) {
  std::string out;
  append_json(out, value);
  return out;
}

}  // namespace model
