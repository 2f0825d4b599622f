#include "json/value.hpp"

#include <nlohmann/json.hpp>

namespace json {

namespace {

template <class Value>
base::Status convert(const Value& value, Node& out, int depth) {
  switch (value.type()) {
    case nlohmann::detail::value_t::boolean: out.value = value.template get<bool>(); return {};
    case nlohmann::detail::value_t::number_unsigned:
      out.value = Number(value.template get<std::uint64_t>());
      return {};
    case nlohmann::detail::value_t::number_integer: {
      const auto i = value.template get<std::int64_t>();
      // nlohmann reads a non-negative integer as unsigned, so a signed zero was written "-0":
      // like the text reader, take it as the float -0.0, which no integer field accepts.
      if (i == 0)
        out.value = Number(-0.0);
      else
        out.value = i > 0 ? Number(static_cast<std::uint64_t>(i)) : Number(i);
      return {};
    }
    case nlohmann::detail::value_t::number_float:
      out.value = Number(value.template get<double>());
      return {};
    case nlohmann::detail::value_t::string:
      out.value = value.template get<std::string>();
      return {};
    case nlohmann::detail::value_t::array: {
      if (depth >= max_depth) return base::err("recursion limit exceeded");
      Array items;
      items.reserve(value.size());
      for (const auto& item : value) {
        Node node;
        if (auto st = convert(item, node, depth + 1); !st) return st;
        items.push_back(std::move(node));
      }
      out.value = std::move(items);
      return {};
    }
    case nlohmann::detail::value_t::object: {
      if (depth >= max_depth) return base::err("recursion limit exceeded");
      Object members;
      members.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) {
        Node node;
        if (auto st = convert(it.value(), node, depth + 1); !st) return st;
        members.push_back(Member{it.key(), std::move(node)});
      }
      out.value = std::move(members);
      return {};
    }
    default: out.value = Null{}; return {};
  }
}

template <class Value>
base::Result<Node> convert_root(const Value& value) {
  Node node;
  if (auto st = convert(value, node, 0); !st) return base::err(st.take_error());
  return node;
}

}  // namespace

base::Result<Node> to_tree(const nlohmann::json& value) { return convert_root(value); }
base::Result<Node> to_tree(const nlohmann::ordered_json& value) { return convert_root(value); }

}  // namespace json
