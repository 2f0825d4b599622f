#pragma once
// Records from values nlohmann has already parsed (command arguments): a key repeated in the
// original text has kept its last value, and failures carry no position.

#include <nlohmann/json_fwd.hpp>

#include "json/codec.hpp"

namespace json {

// Fails with "recursion limit exceeded" past json::max_depth open arrays and objects.
base::Result<Node> to_tree(const nlohmann::json& value);
base::Result<Node> to_tree(const nlohmann::ordered_json& value);

// A reader over the value itself, which must outlive it; the checks and messages of a reader over
// to_tree's result.
base::Result<std::unique_ptr<Source>> value_source(const nlohmann::json& value);
base::Result<std::unique_ptr<Source>> value_source(const nlohmann::ordered_json& value);

template <class T, class Value>
  requires std::is_same_v<Value, nlohmann::json> || std::is_same_v<Value, nlohmann::ordered_json>
base::Result<T> from_value(const Value& value) {
  auto source = value_source(value);
  if (!source) return base::err(source.take_error());
  return read<T>(**source);
}

}  // namespace json
