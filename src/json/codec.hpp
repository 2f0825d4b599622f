#pragma once
// Typed JSON records: one description per record serves both ways of reading and both forms of
// writing.
//
//   Reading from JSON text (files): every failure ends with " at line L column C"; a field given
//   twice is refused; only white space may follow the document.
//   Reading from a parsed tree (command arguments, json/value.hpp): the same rules, with no
//   position; a record array with values left over fails with "invalid length N, expected fewer
//   elements in array".
//   Writing: every field in the declared order (one marked omitted_when_empty only while it holds
//   something); compact or two-space pretty.
//
// A record is described once by specialising json::Describe:
//
//   template <> struct json::Describe<settings::Palette> {
//     static constexpr std::string_view expecting = "struct Palette";
//     static constexpr auto fields = std::tuple{
//         json::field("ansi", &settings::Palette::ansi),
//         json::field("fg", &settings::Palette::fg),
//         json::field("bg", &settings::Palette::bg)};
//   };
//
// An absent key keeps the member's default (the record's default constructor gives it), unless
// the field is json::required(...) ("missing field `key`", checked in declared order when the
// object ends). Unknown keys are skipped. The record may also be a JSON array of its values in
// declared order; trailing values may be left out up to the first required one ("invalid length
// {position}, expected struct X with N elements"). Null is refused except for std::optional
// members, where it means absent. std::map members read objects as maps (a repeated key keeps its
// last value). Unions tagged by a key use json::Tagged; enums of plain names use json::Names.
//
// Leaf types: std::string ("a string"), bool ("a boolean"), the integer types ("u8", "u16",
// "u32", "u64", "i8", "i16", "i32", "i64"; a fraction or an exponent is a type error, a value out
// of range an invalid value), double ("f64"; integers accepted), std::vector ("a sequence"),
// std::optional, std::map<std::string, T> ("a map"). Other types specialise json::Codec.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "json/errors.hpp"
#include "json/source.hpp"
#include "json/writer.hpp"

namespace json {

// static base::Status read(Source&, T&); static void write(Writer&, const T&);
template <class T>
struct Codec;

// ---- Entry points --------------------------------------------------------------------------

template <class T>
base::Result<T> read(Source& source) {
  T value{};
  if (auto st = Codec<T>::read(source, value); !st) return base::err(st.take_error());
  return value;
}

// A whole JSON text holding one T.
template <class T>
base::Result<T> from_text(std::string_view text) {
  auto source = text_source(text);
  auto value = read<T>(*source);
  if (!value) return value;
  if (auto st = source->finish(); !st) return base::err(st.take_error());
  return value;
}

// A T from an already parsed tree (json/value.hpp turns nlohmann values into one).
template <class T>
base::Result<T> from_tree(Node node) {
  auto source = tree_source(std::move(node));
  return read<T>(*source);
}

template <class T>
void write(Writer& writer, const T& value) {
  Codec<T>::write(writer, value);
}

template <class T>
std::string to_pretty(const T& value) {
  Writer writer(Style::pretty);
  Codec<T>::write(writer, value);
  return writer.take();
}

// Either form, written into the memory of `buffer` (see Writer).
template <class T>
std::string to_pretty(const T& value, std::string buffer) {
  Writer writer(Style::pretty, std::move(buffer));
  Codec<T>::write(writer, value);
  return writer.take();
}

template <class T>
std::string to_compact(const T& value) {
  Writer writer(Style::compact);
  Codec<T>::write(writer, value);
  return writer.take();
}

template <class T>
std::string to_compact(const T& value, std::string buffer) {
  Writer writer(Style::compact, std::move(buffer));
  Codec<T>::write(writer, value);
  return writer.take();
}

// ---- Field tables --------------------------------------------------------------------------

template <class T, class M, class C = Codec<M>>
struct Field {
  using codec = C;
  std::string_view key;
  M T::*member;
  bool required = false;
  bool read = true;              // false: written, but skipped like an unknown key when read
  bool omit_when_empty = false;  // not written while the member is empty (false, for a bool)

  constexpr Field write_only() const { return {key, member, required, false, omit_when_empty}; }
  constexpr Field omitted_when_empty() const { return {key, member, required, read, true}; }
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member) {
  return {key, member};
}

template <class T, class M>
constexpr Field<T, M> required(std::string_view key, M T::*member) {
  return {key, member, true};
}

template <class T>
struct Describe;

template <class T>
concept Described = requires {
  Describe<T>::expecting;
  Describe<T>::fields;
};

namespace detail {

template <class T>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(Describe<T>::fields)>>;

std::string with_elements(std::string_view expecting, std::size_t count);

template <class T, std::size_t... I>
base::Status read_field_at(Source& source, T& out, std::size_t index, std::index_sequence<I...>) {
  base::Status result;
  (void)((index == I ? (result = std::remove_cvref_t<decltype(std::get<I>(Describe<T>::fields))>::codec::read(
                            source, out.*(std::get<I>(Describe<T>::fields).member)),
                        true)
                     : false) ||
         ...);
  return result;
}

template <class T, std::size_t... I>
constexpr auto keys(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{std::get<I>(Describe<T>::fields).key...};
}
template <class T, std::size_t... I>
constexpr auto required_flags(std::index_sequence<I...>) {
  return std::array<bool, sizeof...(I)>{std::get<I>(Describe<T>::fields).required...};
}
template <class T, std::size_t... I>
constexpr auto read_flags(std::index_sequence<I...>) {
  return std::array<bool, sizeof...(I)>{std::get<I>(Describe<T>::fields).read...};
}

template <class M>
bool is_empty(const M& value) {
  if constexpr (std::is_same_v<M, bool>) {
    return !value;
  } else if constexpr (requires { value.empty(); }) {
    return value.empty();
  } else if constexpr (requires { value.has_value(); }) {
    return !value.has_value();
  } else {
    return false;
  }
}

}  // namespace detail

// The members of a described record, without braces: for writers that add keys of their own.
template <Described T>
void write_fields(Writer& writer, const T& value) {
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              const auto& member = value.*(f.member);
              if (f.omit_when_empty && detail::is_empty(member)) return;
              writer.key(f.key);
              std::remove_cvref_t<decltype(f)>::codec::write(writer, member);
            }(),
            ...);
      },
      Describe<T>::fields);
}

template <Described T>
base::Status read_record(Source& source, T& out) {
  constexpr std::size_t n = detail::field_count<T>;
  using Indices = std::make_index_sequence<n>;
  static constexpr auto keys = detail::keys<T>(Indices{});
  static constexpr auto required = detail::required_flags<T>(Indices{});
  static constexpr auto readable = detail::read_flags<T>(Indices{});
  constexpr std::string_view expecting = Describe<T>::expecting;

  auto kind = source.peek();
  if (!kind) return base::err(kind.take_error());
  if (*kind == Kind::object) {
    if (auto st = source.begin_object(expecting); !st) return st;
    std::array<bool, n> seen{};
    while (true) {
      auto key = source.next_key();
      if (!key) return base::err(key.take_error());
      if (!*key) break;
      std::size_t index = n;
      for (std::size_t i = 0; i < n; ++i) {
        if (readable[i] && keys[i] == **key) {
          index = i;
          break;
        }
      }
      if (index == n) {
        if (auto st = source.skip(); !st) return st;
        continue;
      }
      if (seen[index]) return base::err(source.fail(duplicate_field(keys[index])));
      seen[index] = true;
      if (auto st = detail::read_field_at(source, out, index, Indices{}); !st) return st;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (required[i] && !seen[i]) return base::err(source.fail(missing_field(keys[i])));
    }
    return source.end_object();
  }
  if (*kind == Kind::array) {
    if (auto st = source.begin_array(expecting); !st) return st;
    bool ended = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!readable[i]) continue;
      if (!ended) {
        auto more = source.next_element();
        if (!more) return base::err(more.take_error());
        ended = !*more;
      }
      if (ended) {
        if (required[i]) {
          return base::err(source.fail(invalid_length(i, detail::with_elements(expecting, n))));
        }
        continue;
      }
      if (auto st = detail::read_field_at(source, out, i, Indices{}); !st) return st;
    }
    return source.end_array();
  }
  return base::err(source.invalid_type(expecting));
}

// The object form of a described record: what its Codec writes, also for records whose Codec
// is declared in a header and defined where its description lives.
template <Described T>
void write_record(Writer& writer, const T& value) {
  writer.begin_object();
  write_fields(writer, value);
  writer.end_object();
}

template <class T>
  requires Described<T>
struct Codec<T> {
  static base::Status read(Source& source, T& out) { return read_record(source, out); }
  static void write(Writer& writer, const T& value) { write_record(writer, value); }
};

// ---- Unions tagged by a key, and enums of names ----------------------------------------------

// Reads a union tagged by the key `tag` (which may stand anywhere in the object) or, in the array
// form, by its first element. The rest of the value is handed to read_variant as a tree of its
// own, whose failures carry the position where the union's value ended.
base::Status read_tagged(Source& source, std::string_view expecting, std::string_view tag,
                         std::initializer_list<std::string_view> names,
                         base::Status (*read_variant)(void* out, std::size_t variant, Source& rest),
                         void* out);

// Reads one of `names` from a JSON string (or an object holding that name as its only key with a
// null value); returns its index.
base::Result<std::size_t> read_name(Source& source, std::string_view expecting,
                                    std::initializer_list<std::string_view> names);

// An enum written as a string (NamesCodec: the codec itself): specialise with
//   static constexpr std::string_view expecting = "enum Mode";
//   static constexpr std::array<std::string_view, 2> names = {"every", "at"};
// the enumerators numbered 0, 1, ... in the order of the names.
template <class E>
struct Names;

template <class E>
struct NamesCodec {
  static base::Status read(Source& source, E& out) {
    auto index = std::apply(
        [&](auto... name) { return read_name(source, Names<E>::expecting, {name...}); },
        Names<E>::names);
    if (!index) return base::err(index.take_error());
    out = static_cast<E>(*index);
    return {};
  }
  static void write(Writer& writer, const E& value) {
    writer.string(Names<E>::names[static_cast<std::size_t>(value)]);
  }
};

template <class E>
  requires std::is_enum_v<E> && requires { Names<E>::names; }
struct Codec<E> : NamesCodec<E> {};

template <class... A>
std::variant<A...> as_variant(const std::variant<A...>&);

// A union (a std::variant or a type derived from one) tagged by a key: specialise with
//   static constexpr std::string_view expecting = "internally tagged enum WireTo";
//   static constexpr std::string_view tag = "kind";
//   static constexpr std::array<std::string_view, 2> names = {"input", "command"};
// one name per alternative, in order. Described alternatives read and write their fields after
// the tag; an alternative that is not described has no fields (anything beside the tag is
// ignored).
template <class V>
struct Tagged;

// The codec of a Tagged union, for records whose Codec is declared in a header and defined
// where its description lives.
template <class V>
struct TaggedCodec {
  using Base = decltype(as_variant(std::declval<V>()));
  static constexpr std::size_t count = std::variant_size_v<Base>;

  template <std::size_t... I>
  static base::Status read_alternative(V& out, std::size_t index, Source& rest,
                                       std::index_sequence<I...>) {
    base::Status result;
    (void)((index == I ? (result = read_one<I>(out, rest), true) : false) || ...);
    return result;
  }

  template <std::size_t I>
  static base::Status read_one(V& out, Source& rest) {
    using A = std::variant_alternative_t<I, Base>;
    A value{};
    if constexpr (Described<A>) {
      if (auto st = read_record(rest, value); !st) return st;
    }
    static_cast<Base&>(out).template emplace<I>(std::move(value));
    return {};
  }

  static base::Status read(Source& source, V& out) {
    auto reader = +[](void* target, std::size_t index, Source& rest) {
      return read_alternative(*static_cast<V*>(target), index, rest,
                              std::make_index_sequence<count>{});
    };
    return std::apply(
        [&](auto... name) {
          return read_tagged(source, Tagged<V>::expecting, Tagged<V>::tag, {name...}, reader,
                             &out);
        },
        Tagged<V>::names);
  }

  static void write(Writer& writer, const V& value) {
    const Base& base = value;
    writer.begin_object();
    writer.key(Tagged<V>::tag);
    writer.string(Tagged<V>::names[base.index()]);
    std::visit(
        [&](const auto& alternative) {
          if constexpr (Described<std::remove_cvref_t<decltype(alternative)>>) {
            write_fields(writer, alternative);
          }
        },
        base);
    writer.end_object();
  }
};

template <class V>
  requires requires { Tagged<V>::tag; }
struct Codec<V> : TaggedCodec<V> {};

// ---- Leaf types ----------------------------------------------------------------------------

template <>
struct Codec<std::string> {
  static base::Status read(Source& source, std::string& out);
  static void write(Writer& writer, const std::string& value) { writer.string(value); }
};

template <>
struct Codec<bool> {
  static base::Status read(Source& source, bool& out);
  static void write(Writer& writer, bool value) { writer.boolean(value); }
};

template <>
struct Codec<double> {
  static base::Status read(Source& source, double& out);
  static void write(Writer& writer, double value) { writer.number(value); }
};

namespace detail {

template <class I>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

// Reads an integer in [min, max]; the found value is named in the failure.
base::Status read_integer(Source& source, std::string_view name, std::int64_t min,
                          std::uint64_t max, std::uint64_t& magnitude, bool& negative);

}  // namespace detail

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
struct Codec<I> {
  static base::Status read(Source& source, I& out) {
    std::uint64_t magnitude = 0;
    bool negative = false;
    auto st = detail::read_integer(source, detail::integer_name<I>(),
                                   static_cast<std::int64_t>(std::numeric_limits<I>::min()),
                                   static_cast<std::uint64_t>(std::numeric_limits<I>::max()),
                                   magnitude, negative);
    if (!st) return st;
    out = negative ? static_cast<I>(0 - magnitude) : static_cast<I>(magnitude);
    return {};
  }
  static void write(Writer& writer, I value) {
    if constexpr (std::is_signed_v<I>) {
      writer.number(static_cast<std::int64_t>(value));
    } else {
      writer.number(static_cast<std::uint64_t>(value));
    }
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static base::Status read(Source& source, std::vector<T>& out) {
    if (auto st = source.begin_array("a sequence"); !st) return st;
    out.clear();
    out.reserve(source.open_array_size());
    while (true) {
      auto more = source.next_element();
      if (!more) return base::err(more.take_error());
      if (!*more) break;
      // Read in place: a list of records runs to thousands.
      if (auto st = Codec<T>::read(source, out.emplace_back()); !st) return st;
    }
    return source.end_array();
  }
  static void write(Writer& writer, const std::vector<T>& value) {
    writer.begin_array();
    for (const T& item : value) Codec<T>::write(writer, item);
    writer.end_array();
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static base::Status read(Source& source, std::optional<T>& out) {
    auto kind = source.peek();
    if (!kind) return base::err(kind.take_error());
    if (*kind == Kind::null) {
      out.reset();
      return source.null("");
    }
    T value{};
    if (auto st = Codec<T>::read(source, value); !st) return st;
    out = std::move(value);
    return {};
  }
  static void write(Writer& writer, const std::optional<T>& value) {
    if (value) {
      Codec<T>::write(writer, *value);
    } else {
      writer.null();
    }
  }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  static base::Status read(Source& source, std::map<std::string, T>& out) {
    if (auto st = source.begin_object("a map"); !st) return st;
    out.clear();
    while (true) {
      auto key = source.next_key();
      if (!key) return base::err(key.take_error());
      if (!*key) break;
      T value{};
      if (auto st = Codec<T>::read(source, value); !st) return st;
      out.insert_or_assign(std::move(**key), std::move(value));
    }
    return source.end_object();
  }
  static void write(Writer& writer, const std::map<std::string, T>& value) {
    writer.begin_object();
    for (const auto& [key, item] : value) {
      writer.key(key);
      Codec<T>::write(writer, item);
    }
    writer.end_object();
  }
};

}  // namespace json
