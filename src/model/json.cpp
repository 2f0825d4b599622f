/*
 * Appends compact JSON to the caller's string, with one overload for each level of styled text: a
 * line writes its spans, a span its text and style, a style its two colours. Nothing clears the
 * string, so nested calls build one value in a single buffer and the order of the appends is the
 * order of the output. Span text goes through the escaper; the rest is fixed keys, numbers and
 * literals.
 */
#include "model/json.hpp"

#include "json/escape.hpp"

namespace model {

namespace {
void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }
}  // namespace

void append_json(std::string& out, const Color& color) {
  if (const auto* indexed = std::get_if<IndexedColor>(&color)) {
    out += R"({"kind":"indexed","i":)";
    // to_string takes the byte as an int, so index 7 gives "i":7 and not a control character.
    out += std::to_string(indexed->i);
    out += '}';
  } else if (const auto* rgb = std::get_if<RgbColor>(&color)) {
    out += R"({"kind":"rgb","r":)";
    out += std::to_string(rgb->r);
    out += R"(,"g":)";
    out += std::to_string(rgb->g);
    out += R"(,"b":)";
    out += std::to_string(rgb->b);
    out += '}';
  } else {
    out += R"({"kind":"default"})";
  }
}

void append_json(std::string& out, const Style& style) {
  out += R"({"fg":)";
  append_json(out, style.fg);
  out += R"(,"bg":)";
  append_json(out, style.bg);
  out += R"(,"bold":)";
  append_bool(out, style.bold);
  out += R"(,"dim":)";
  append_bool(out, style.dim);
  out += R"(,"italic":)";
  append_bool(out, style.italic);
  out += R"(,"underline":)";
  append_bool(out, style.underline);
  out += R"(,"reverse":)";
  append_bool(out, style.reverse);
  out += '}';
}

void append_json(std::string& out, const Span& span) {
  out += R"({"text":)";
  json::append_quoted(out, span.text);
  out += R"(,"style":)";
  append_json(out, span.style);
  out += '}';
}

void append_json(std::string& out, const Line& line) {
  out += R"({"spans":[)";
  for (std::size_t i = 0; i < line.spans.size(); ++i) {
    if (i) out += ',';
    append_json(out, line.spans[i]);
  }
  out += R"(],"prompt":)";
  append_bool(out, line.prompt);
  out += '}';
}

void append_json(std::string& out, const std::optional<Line>& line) {
  if (line) {
    append_json(out, *line);
  } else {
    out += "null";
  }
}

}  // namespace model
