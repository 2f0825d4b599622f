// Any bytes: the reader gives a tree or a message, and a tree written back reads again to the
// same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/source.hpp"
#include "json/writer.hpp"

namespace {

// Walks the tree recursively, one overload for each kind of node, so a new kind in the variant
// fails to compile until it is handled.
void write(json::Writer& w, const json::Node& node) {
  struct Visit {
    json::Writer& w;
    void operator()(const json::Null&) const { w.null(); }
    void operator()(bool b) const { w.boolean(b); }
    void operator()(const json::Number& n) const {
      // Passes the number on in its stored type, so integers and floating point values reach
      // different writer overloads.
      std::visit([&](auto v) { w.number(v); }, n);
    }
    void operator()(const std::string& s) const { w.string(s); }
    void operator()(const json::Array& items) const {
      w.begin_array();
      for (const auto& item : items) write(w, item);
      w.end_array();
    }
    void operator()(const json::Object& members) const {
      w.begin_object();
      for (const auto& m : members) {
        w.key(m.key);
        write(w, m.value);
      }
      w.end_object();
    }
  };
  std::visit(Visit{w}, node.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = json::parse(text);
  if (!tree) {
    // Every refusal must say where it happened; a message without a position counts as a failure.
    if (tree.error().find(" at line ") == std::string::npos) std::abort();
    return 0;
  }
  json::Writer first(json::Style::compact);
  write(first, *tree);
  auto again = json::parse(first.text());
  if (!again) std::abort();
  json::Writer second(json::Style::pretty);
  write(second, *again);
  auto third = json::parse(second.text());
  if (!third) std::abort();
  json::Writer last(json::Style::compact);
  write(last, *third);
  // The input itself is not compared, since its spacing and escapes may differ. Going through the
  // pretty form shows that white space changes nothing.
  if (last.text() != first.text()) std::abort();
  return 0;
}
