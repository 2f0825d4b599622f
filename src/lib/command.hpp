#pragma once
// One entry of the command table: a name, where it runs, its argument keys in reading order and
// the function it calls. The argument kinds come from the function's parameter types, read in
// order; the first unreadable argument fails the call before the function runs.
//
// The arguments are read as nlohmann parses them: a repeated key keeps its last value, and text
// that does not parse reads as an object with no keys. A list of thousands of records runs to
// megabytes, and building and freeing that tree cost more than the command itself, so when every
// kind of a command allows it the values are first read straight from the text in one pass. That
// pass gives up on anything it does not read exactly as the tree would (a repeated key, a missing
// one, any fault at all), and the tree is read instead, so answers and messages never differ.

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

#include "json/codec.hpp"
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

// The answer of a command that waits before it can answer (for the keychain, or behind a map's
// import): it takes this as its first parameter and calls it once instead of returning its
// Outcome, on whatever thread the answer is ready (the main thread, or the import's); the reply
// reaches the page through the main queue either way. One never called answers that the command
// ended without an answer.
class Later {
 public:
  explicit Later(shell::Reply reply) : reply_(std::move(reply)) {}
  void operator()(Outcome outcome) const {
    if (outcome)
      reply_.ok(std::move(*outcome));
    else
      reply_.fail(outcome.take_error());
  }

 private:
  shell::Reply reply_;
};

struct Command {
  std::string_view name;
  Runs runs = Runs::main;
  std::vector<ArgInfo> args;
  // Reads the arguments from the argument text (anything but an object reads as an object with no
  // keys) and calls the function, which answers through the Later at once or after a wait.
  std::function<void(ConnState&, std::string_view args_text, const ArgContext&, Later)> call;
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
template <class... A>
struct Signature<void (*)(Later, ConnState&, A...)> {
  static constexpr bool takes_state = true;
  static constexpr bool answers_later = true;
  using Params = std::tuple<std::decay_t<A>...>;
};

template <class Sig>
constexpr bool answers_later() {
  if constexpr (requires { Sig::answers_later; })
    return Sig::answers_later;
  else
    return false;
}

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

template <class T>
bool take_one(std::optional<T>& slot, json::Source& source) {
  auto read = json::read<T>(source);
  if (!read) return false;
  slot.emplace(std::move(*read));
  return true;
}

template <class Params, std::size_t... I>
bool take_at(typename Values<Params, std::index_sequence<I...>>::type& values, std::size_t index,
             json::Source& source, std::index_sequence<I...>) {
  bool read = false;
  (void)((index == I ? (read = take_one(std::get<I>(values), source), true) : false) || ...);
  return read;
}

template <class Params, std::size_t... I>
constexpr bool one_pass(std::index_sequence<I...>) {
  return (Reader<std::tuple_element_t<I, Params>>::one_pass && ...);
}

template <auto Fn>
using ParamsOf = typename Signature<decltype(Fn)>::Params;
template <auto Fn>
using Indices = std::make_index_sequence<std::tuple_size_v<ParamsOf<Fn>>>;
// The arguments of Fn, each read or not.
template <auto Fn>
using Arguments = typename Values<ParamsOf<Fn>, Indices<Fn>>::type;
template <auto Fn>
using Keys = std::array<std::string_view, std::tuple_size_v<ParamsOf<Fn>>>;

// Fn's arguments read straight from the text, or nothing where the parsed tree must decide.
template <auto Fn>
std::optional<Arguments<Fn>> read_in_one_pass(std::string_view text, const Keys<Fn>& keys) {
  using P = ParamsOf<Fn>;
  constexpr std::size_t n = std::tuple_size_v<P>;
  static_assert(one_pass<P>(Indices<Fn>{}), "every argument kind of the command reads in one pass");
  Arguments<Fn> values;
  const auto source = json::text_source(text);
  if (!source->begin_object("")) return std::nullopt;
  std::array<bool, n> seen{};
  while (true) {
    auto key = source->next_key();
    if (!key) return std::nullopt;
    if (!*key) break;
    std::size_t index = n;
    for (std::size_t i = 0; i < n; ++i) {
      if (keys[i] == **key) {
        index = i;
        break;
      }
    }
    if (index == n) {
      if (!source->skip()) return std::nullopt;
      continue;
    }
    // The tree keeps the last of a repeated key, whose value this pass has not seen yet.
    if (seen[index]) return std::nullopt;
    seen[index] = true;
    if (!take_at<P>(values, index, *source, Indices<Fn>{})) return std::nullopt;
  }
  if (!source->end_object() || !source->finish()) return std::nullopt;
  // An absent key fails the read or gives an optional kind's default, as the tree does.
  bool complete = true;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          using T = std::tuple_element_t<I, P>;
          if (std::get<I>(values)) return;
          if constexpr (Reader<T>::optional)
            std::get<I>(values).emplace(Reader<T>::absent());
          else
            complete = false;
        }(),
        ...);
  }(Indices<Fn>{});
  if (!complete) return std::nullopt;
  return values;
}

// Fn's arguments from the tree nlohmann parses of the text, or the message for the first one that
// cannot be read.
template <auto Fn>
base::Result<Arguments<Fn>> read_from_tree(std::string_view text, const Keys<Fn>& keys, const ArgContext& context) {
  const Json args = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  Arguments<Fn> values;
  std::string failure;
  if (!read_all<ParamsOf<Fn>>(values, args, context, keys, failure, Indices<Fn>{})) return base::err(std::move(failure));
  return values;
}

template <auto Fn>
base::Result<Arguments<Fn>> read_arguments(std::string_view text, const Keys<Fn>& keys, const ArgContext& context) {
  if constexpr (one_pass<ParamsOf<Fn>>(Indices<Fn>{})) {
    if (auto values = read_in_one_pass<Fn>(text, keys)) return std::move(*values);
  }
  return read_from_tree<Fn>(text, keys, context);
}

template <auto Fn, std::size_t... I>
void read_and_call(ConnState& state, std::string_view text, const ArgContext& context,
                   const std::array<std::string_view, sizeof...(I)>& keys, std::index_sequence<I...>, Later later) {
  using Sig = Signature<decltype(Fn)>;
  auto values = read_arguments<Fn>(text, keys, context);
  if (!values) return later(base::err(values.take_error()));
  if constexpr (answers_later<Sig>())
    Fn(std::move(later), state, std::move(*std::get<I>(*values))...);
  else if constexpr (Sig::takes_state)
    later(Fn(state, std::move(*std::get<I>(*values))...));
  else
    later(Fn(std::move(*std::get<I>(*values))...));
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
  entry.call = [key_array](ConnState& state, std::string_view args, const ArgContext& context, Later later) {
    detail::read_and_call<Fn>(state, args, context, key_array, std::make_index_sequence<N>{}, std::move(later));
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
  entry.call = [](ConnState& state, std::string_view args, const ArgContext& context, Later later) {
    detail::read_and_call<Fn>(state, args, context, {}, std::index_sequence<>{}, std::move(later));
  };
  entry.check = [](const Json&, const ArgContext&) { return base::Status{}; };
  return entry;
}

// The table, in its fixed order, and the exact, case-sensitive lookup of a name.
const std::vector<Command>& command_table();
const Command* find_command(std::string_view name);

}  // namespace lib
