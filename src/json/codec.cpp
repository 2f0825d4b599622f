/*
 * Reads scalars and named choices from a Source, passing the first error up at once. read_tagged
 * finds a choice by its tag inside an object or at the head of an array and hands the remaining
 * content to a callback; read_name reads a choice that carries no content. Both turn the name into
 * its position in names, so the order of that list must agree with how the caller uses the index.
 */
#include "json/codec.hpp"

namespace json {

namespace detail {

std::string with_elements(std::string_view expecting, std::size_t count) {
  std::string out(expecting);
  out += " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
  return out;
}

// Returns the number as magnitude and sign, with the bounds passed in, so one function can serve
// several integer types: -5 gives magnitude 5 and negative true. It relies on number giving an
// int64_t only for negative values, since that branch checks min alone and always sets negative.
base::Status read_integer(Source& source, std::string_view name, std::int64_t min,
                          std::uint64_t max, std::uint64_t& magnitude, bool& negative) {
  auto number = source.number(name);
  if (!number) return base::err(number.take_error());
  // A double is refused whatever its value, even a whole one; nothing is rounded.
  if (auto f = std::get_if<double>(&*number)) {
    return base::err(source.fail(json::invalid_type(describe_float(*f), name)));
  }
  if (auto u = std::get_if<std::uint64_t>(&*number)) {
    if (*u > max) return base::err(source.fail(invalid_value(describe_integer(*u), name)));
    magnitude = *u;
    negative = false;
    return {};
  }
  const std::int64_t s = std::get<std::int64_t>(*number);
  if (s < min) return base::err(source.fail(invalid_value(describe_integer(s), name)));
  // Unsigned subtraction wraps by definition, so even the lowest int64_t, whose negation does not
  // fit the signed type, gives its magnitude 9223372036854775808.
  magnitude = 0 - static_cast<std::uint64_t>(s);
  negative = true;
  return {};
}

}  // namespace detail

base::Status Codec<std::string>::read(Source& source, std::string& out) {
  auto value = source.string("a string");
  if (!value) return base::err(value.take_error());
  // Assigned only after a successful read, so a failure leaves the caller's old value in place;
  // the bool and double readers do the same.
  out = std::move(*value);
  return {};
}

base::Status Codec<bool>::read(Source& source, bool& out) {
  auto value = source.boolean("a boolean");
  if (!value) return base::err(value.take_error());
  out = *value;
  return {};
}

base::Status Codec<double>::read(Source& source, double& out) {
  auto number = source.number("f64");
  if (!number) return base::err(number.take_error());
  if (auto u = std::get_if<std::uint64_t>(&*number)) {
    // Integers are accepted too, but above 2^53 they may be rounded: 9007199254740993 becomes
    // 9007199254740992.
    out = static_cast<double>(*u);
  } else if (auto s = std::get_if<std::int64_t>(&*number)) {
    out = static_cast<double>(*s);
  } else {
    out = std::get<double>(*number);
  }
  return {};
}

namespace {

// Matches the name exactly, case included, and returns its position in names.
base::Result<std::size_t> variant_index(Source& source,
                                        std::initializer_list<std::string_view> names) {
  auto kind = source.peek();
  if (!kind) return base::err(kind.take_error());
  if (*kind != Kind::string) return base::err(source.invalid_type("variant identifier"));
  auto given = source.string("variant identifier");
  if (!given) return base::err(given.take_error());
  std::size_t index = 0;
  for (std::string_view name : names) {
    if (name == *given) return index;
    ++index;
  }
  return base::err(source.fail(unknown_variant(*given, names)));
}

}  // namespace

// In an object the tag may stand anywhere, so the other members are captured until the variant is
// known: with tag "type", {"a":1,"type":"x"} passes on {"a":1} and the index of "x". In an array
// the name must come first: ["x",1] passes on [1].
base::Status read_tagged(Source& source, std::string_view expecting, std::string_view tag,
                         std::initializer_list<std::string_view> names,
                         base::Status (*read_variant)(void* out, std::size_t variant, Source& rest),
                         void* out) {
  auto kind = source.peek();
  if (!kind) return base::err(kind.take_error());
  std::optional<std::size_t> variant;
  Node rest;
  if (*kind == Kind::object) {
    if (auto st = source.begin_object(expecting); !st) return st;
    Object members;
    while (true) {
      auto key = source.next_key();
      if (!key) return base::err(key.take_error());
      if (!*key) break;
      if (**key == tag) {
        // Only a repeated tag is refused here. Other repeated keys all stay in members, in input
        // order, for the variant's reader to judge.
        if (variant) return base::err(source.fail(duplicate_field(tag)));
        auto index = variant_index(source, names);
        if (!index) return base::err(index.take_error());
        variant = *index;
        continue;
      }
      auto value = source.capture();
      if (!value) return base::err(value.take_error());
      members.push_back(Member{std::move(**key), std::move(*value)});
    }
    if (!variant) return base::err(source.fail(missing_field(tag)));
    if (auto st = source.end_object(); !st) return st;
    rest.value = std::move(members);
  } else if (*kind == Kind::array) {
    if (auto st = source.begin_array(expecting); !st) return st;
    auto first = source.next_element();
    if (!first) return base::err(first.take_error());
    // An empty array has no place for the name, so it is reported like an object without the tag.
    if (!*first) return base::err(source.fail(missing_field(tag)));
    auto index = variant_index(source, names);
    if (!index) return base::err(index.take_error());
    variant = *index;
    Array items;
    while (true) {
      auto more = source.next_element();
      if (!more) return base::err(more.take_error());
      if (!*more) break;
      auto value = source.capture();
      if (!value) return base::err(value.take_error());
      items.push_back(std::move(*value));
    }
    if (auto st = source.end_array(); !st) return st;
    rest.value = std::move(items);
  } else {
    return base::err(source.invalid_type(expecting));
  }
  // The outer value has been read to its end by now, and rest no longer holds the tag, so
  // read_variant sees only the variant's own content.
  auto sub = source.over(std::move(rest));
  return read_variant(out, *variant, *sub);
}

// Takes "x" and {"x":null} as the same choice, both giving the index of "x".
base::Result<std::size_t> read_name(Source& source, std::string_view expecting,
                                    std::initializer_list<std::string_view> names) {
  auto kind = source.peek();
  if (!kind) return base::err(kind.take_error());
  if (*kind == Kind::string) return variant_index(source, names);
  if (*kind != Kind::object) return base::err(source.invalid_type(expecting));
  constexpr std::string_view single_key = "map with a single key";
  if (auto st = source.begin_object(expecting); !st) return base::err(st.take_error());
  auto key = source.next_key();
  if (!key) return base::err(key.take_error());
  // An empty object gets the same error as one with a second key, further down.
  if (!*key) return base::err(source.fail(invalid_value(describe_map(), single_key)));
  std::size_t index = 0;
  bool found = false;
  for (std::string_view name : names) {
    if (name == **key) {
      found = true;
      break;
    }
    ++index;
  }
  // Checked before the value is read, so an unknown name is reported even if its value is wrong
  // too.
  if (!found) return base::err(source.fail(unknown_variant(**key, names)));
  // The value must be null, and reading it is what brings the source to the point where next_key
  // can look for another member.
  if (auto st = source.null("unit"); !st) return base::err(st.take_error());
  auto more = source.next_key();
  if (!more) return base::err(more.take_error());
  if (*more) return base::err(source.fail(invalid_value(describe_map(), single_key)));
  if (auto st = source.end_object(); !st) return base::err(st.take_error());
  return index;
}

}  // namespace json
