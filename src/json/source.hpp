#pragma once
// A pull reader of one JSON document, the machinery under the record readers (json/codec.hpp).
// Two kinds: over JSON text (files: positions in every message, a key's repeats kept so a record
// can refuse them) and over an already parsed tree (command arguments: no positions). Every
// failure is returned as its final message; a reader never throws on input.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "json/node.hpp"

namespace json {

// Arrays and objects open at once; the next one fails with "recursion limit exceeded", so that
// a hostile file cannot exhaust the stack.
constexpr int max_depth = 127;

enum class Kind { null, boolean, number, string, array, object };

class Source {
 public:
  virtual ~Source() = default;

  // The kind of the next value, not consumed.
  virtual base::Result<Kind> peek() = 0;

  // Each reads the next value when it is of that kind, and otherwise fails with
  // "invalid type: ..., expected {expected}".
  virtual base::Status null(std::string_view expected) = 0;
  virtual base::Result<bool> boolean(std::string_view expected) = 0;
  virtual base::Result<Number> number(std::string_view expected) = 0;
  virtual base::Result<std::string> string(std::string_view expected) = 0;

  // Objects: begin, then next_key until it gives nothing (each key followed by reading or
  // skipping its value), then end.
  virtual base::Status begin_object(std::string_view expected) = 0;
  virtual base::Result<std::optional<std::string>> next_key() = 0;
  virtual base::Status end_object() = 0;

  // Arrays: begin, then next_element (true: a value follows) until false, then end. Ending
  // with values left fails: "trailing characters" in text, "invalid length {n}, expected fewer
  // elements in array" in a tree.
  virtual base::Status begin_array(std::string_view expected) = 0;
  virtual base::Result<bool> next_element() = 0;
  virtual base::Status end_array() = 0;
  // Right after begin_array: how many values the array holds, when the reader already knows
  // (a tree), so a list can be sized once; 0 when it does not.
  virtual std::size_t open_array_size() const { return 0; }

  // Reads the next value and drops it; it must still be well-formed.
  virtual base::Status skip() = 0;
  // Reads the next value whole into a tree.
  virtual base::Result<Node> capture() = 0;
  // A reader over a tree taken from this one, whose failures carry this reader's current
  // position (for records that must see a whole value before they can read it).
  virtual std::unique_ptr<Source> over(Node node) = 0;

  // The invalid-type failure for the next value, which is consumed when it is a scalar.
  virtual std::string invalid_type(std::string_view expected) = 0;
  // The message as this reader reports it: with " at line L column C" for text.
  virtual std::string fail(std::string message) = 0;
  // Text: only white space may follow the document ("trailing characters").
  virtual base::Status finish() = 0;
};

std::unique_ptr<Source> text_source(std::string_view text);
std::unique_ptr<Source> tree_source(Node node);

// The tree of one JSON text, read with the same rules (a repeated key is kept twice).
base::Result<Node> parse(std::string_view text);

}  // namespace json
