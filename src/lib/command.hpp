#pragma once
// One entry of the command table: a name, where it runs, its argument keys in reading order and
// the function it calls. The argument kinds come from the function's parameter types, read in
// order; the first unreadable argument fails the call before the function runs.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/args.hpp"
#include "lib/state.hpp"

namespace lib {

// A command's answer: the compact JSON text of its result, or one message for the user.
using Outcome = base::Result<std::string>;

enum class Runs { main, pool };

struct ArgInfo {
  std::string_view key;
  std::string_view kind;
};

struct Command {
  std::string_view name;
  Runs runs = Runs::main;
  std::vector<ArgInfo> args;
  // Reads the arguments from the argument object (any other JSON value reads as an object with
  // no keys) and calls the function.
  std::function<Outcome(ConnState&, const Json& args, const ArgContext&)> call;
  // Reads the arguments as `call` does and stops there: the function is not called.
  std::function<base::Status(const Json& args, const ArgContext&)> check;
};

// Result helpers for command functions.
inline Outcome json_null() { return std::string("null"); }
inline Outcome json_bool(bool value) { return std::string(value ? "true" : "false"); }
Outcome json_text(std::string_view text);
// The answer of a command whose behaviour comes with a later part of the program.
Outcome not_built(std::string_view name);

namespace detail {

template <class F>
struct Signature;
template <class... A>
struct Signature<Outcome (*)(A...)> {
  static constexpr bool takes_state = false;
  using Params = std::tuple<std::decay_t<A>...>;
};
template <class... A>
struct Signature<Outcome (*)(ConnState&, A...)> {
  static constexpr bool takes_state = true;
  using Params = std::tuple<std::decay_t<A>...>;
};

template <class T>
bool read_one(std::optional<T>& slot, const Json& args, std::string_view key, const ArgContext& context,
              std::string& failure) {
  const Json* value = nullptr;
  if (args.is_object()) {
    const auto found = args.find(key);
    if (found != args.end()) value = &*found;
  }
  if (!value) {
    if constexpr (Reader<T>::optional) {
      slot.emplace(Reader<T>::absent());
      return true;
    } else {
      failure = invalid_args(key, context.command, missing_key(context.command, key));
      return false;
    }
  }
  auto read = Reader<T>::read(*value, context);
  if (!read) {
    failure = invalid_args(key, context.command, read.error());
    return false;
  }
  slot.emplace(std::move(*read));
  return true;
}

template <class Params, class Seq>
struct Values;
template <class Params, std::size_t... I>
struct Values<Params, std::index_sequence<I...>> {
  using type = std::tuple<std::optional<std::tuple_element_t<I, Params>>...>;
};

template <class Params, std::size_t... I>
bool read_all(typename Values<Params, std::index_sequence<I...>>::type& values, const Json& args,
              const ArgContext& context, const std::array<std::string_view, sizeof...(I)>& keys,
              std::string& failure, std::index_sequence<I...>) {
  // && stops at the first argument that cannot be read.
  return (read_one(std::get<I>(values), args, keys[I], context, failure) && ...);
}

template <auto Fn, std::size_t... I>
Outcome read_and_call(ConnState& state, const Json& args, const ArgContext& context,
                      const std::array<std::string_view, sizeof...(I)>& keys, std::index_sequence<I...> seq) {
  using Sig = Signature<decltype(Fn)>;
  using Params = typename Sig::Params;
  typename Values<Params, std::index_sequence<I...>>::type values;
  std::string failure;
  if (!read_all<Params>(values, args, context, keys, failure, seq)) return base::err(std::move(failure));
  if constexpr (Sig::takes_state)
    return Fn(state, std::move(*std::get<I>(values))...);
  else
    return Fn(std::move(*std::get<I>(values))...);
}

template <auto Fn, std::size_t... I>
base::Status read_only(const Json& args, const ArgContext& context,
                       const std::array<std::string_view, sizeof...(I)>& keys, std::index_sequence<I...> seq) {
  using Params = typename Signature<decltype(Fn)>::Params;
  typename Values<Params, std::index_sequence<I...>>::type values;
  std::string failure;
  if (!read_all<Params>(values, args, context, keys, failure, seq)) return base::err(std::move(failure));
  return {};
}

}  // namespace detail

template <auto Fn, std::size_t N>
Command command(std::string_view name, Runs runs, const std::string_view (&keys)[N]) {
  using Params = typename detail::Signature<decltype(Fn)>::Params;
  static_assert(std::tuple_size_v<Params> == N, "one key per argument of the command's function");
  std::array<std::string_view, N> key_array;
  for (std::size_t i = 0; i < N; ++i) key_array[i] = keys[i];
  Command entry{name, runs, {}, {}, {}};
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    entry.args = {ArgInfo{keys[I], Reader<std::tuple_element_t<I, Params>>::kind}...};
  }(std::make_index_sequence<N>{});
  entry.call = [key_array](ConnState& state, const Json& args, const ArgContext& context) {
    return detail::read_and_call<Fn>(state, args, context, key_array, std::make_index_sequence<N>{});
  };
  entry.check = [key_array](const Json& args, const ArgContext& context) {
    return detail::read_only<Fn>(args, context, key_array, std::make_index_sequence<N>{});
  };
  return entry;
}

template <auto Fn>
Command command(std::string_view name, Runs runs) {
  using Params = typename detail::Signature<decltype(Fn)>::Params;
  static_assert(std::tuple_size_v<Params> == 0, "a command with arguments names their keys");
  Command entry{name, runs, {}, {}, {}};
  entry.call = [](ConnState& state, const Json& args, const ArgContext& context) {
    return detail::read_and_call<Fn>(state, args, context, {}, std::index_sequence<>{});
  };
  entry.check = [](const Json&, const ArgContext&) { return base::Status{}; };
  return entry;
}

// The table, in its fixed order, and the exact, case-sensitive lookup of a name.
const std::vector<Command>& command_table();
const Command* find_command(std::string_view name);

}  // namespace lib
