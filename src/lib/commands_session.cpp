#include "lib/commands_session.hpp"

#include <chrono>
#include <utility>

#include "charset/charset.hpp"
#include "input/expand.hpp"
#include "json/escape.hpp"
#include "lib/dispatch.hpp"
#include "net/charset.hpp"
#include "trigger/alias.hpp"

namespace lib::commands {

namespace {

constexpr std::size_t max_typed_bytes = 4096;
constexpr std::uint32_t default_stack_cap = 100;
constexpr std::uint32_t default_speedwalk_cap = 300;

std::optional<std::chrono::nanoseconds> to_delay(const std::optional<trigger::Delay>& delay) {
  if (!delay) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(*delay);
}

// A line typed while the server echoes is usually a password: the message must not show it.
base::Result<std::string> encode_hidden(std::string_view text, net::Encoding encoding) {
  auto bytes = net::encode_command(text, encoding);
  if (bytes) return bytes;
  return base::err("This world reads " + std::string(charset::name(encoding)) +
                   ", which cannot hold a character of that line. Nothing was sent.");
}

}  // namespace

Outcome send(ConnState& state, SessionId sid, std::string text) {
  if (text.size() > max_typed_bytes) return base::err("That line is too long to send.");
  auto s = session(state, sid);
  const std::uint32_t stack = state.stack_cap.load();
  const std::uint32_t walk = state.speedwalk_cap.load();
  input::TypedLine typed = [&] {
    auto input = s->input.lock();
    return input::expand_typed(text, s->echo_off->load(), *input, stack ? stack : default_stack_cap,
                               walk ? walk : default_speedwalk_cap);
  }();
  if (auto* refused = std::get_if<input::Refused>(&typed)) return base::err(std::move(refused->message));

  DispatchList list;
  if (auto* raw = std::get_if<input::Raw>(&typed)) {
    auto bytes = encode_hidden(raw->text, s->charset->get());
    if (!bytes) return base::err(bytes.take_error());
    list.push_back({net::Outgoing{net::Outgoing::Raw{std::move(*bytes)}}, std::nullopt});
  } else {
    const net::Encoding encoding = s->charset->get();
    auto aliases = s->aliases->lock();
    auto add = [&](std::string_view command, std::optional<std::chrono::nanoseconds> delay) -> base::Status {
      auto bytes = net::encode_command(command, encoding);
      if (!bytes) return base::err(bytes.take_error());
      list.push_back({net::Outgoing{net::Outgoing::Raw{std::move(*bytes)}}, delay});
      return {};
    };
    for (const auto& command : std::get<input::Lines>(typed).commands) {
      auto expanded = trigger::expand_alias(*aliases, command);
      base::Status added;
      if (!expanded) {
        added = add(command, std::nullopt);
      } else if (auto* lines = std::get_if<trigger::AliasLines>(&*expanded)) {
        for (const auto& out : lines->lines) {
          added = add(out.text, to_delay(out.delay));
          if (!added) break;
        }
      } else {
        auto& job = std::get<trigger::AliasScript>(*expanded).job;
        auto delay = to_delay(job.delay);
        list.push_back({net::Outgoing{net::Outgoing::Job{std::move(job)}}, delay});
      }
      if (!added) return base::err(added.take_error());
    }
  }
  auto sent = dispatch(state.runtime, *s, std::move(list));
  if (!sent) return base::err(sent.take_error());
  return json_null();
}

Outcome gmcp_state(ConnState& state, SessionId sid) {
  auto s = session(state, sid);
  std::string out = "[";
  {
    auto gmcp = s->feeds.gmcp->lock();
    for (const auto& [package, data] : *gmcp) {
      if (out.size() > 1) out += ',';
      out += "{\"package\":";
      json::append_quoted(out, package);
      out += ",\"data\":";
      json::append_quoted(out, data);
      out += '}';
    }
  }
  out += ']';
  return out;
}

Outcome connect(ConnState&, SessionId, std::string, std::uint16_t, shell::Channel) { return not_built("connect"); }
Outcome connect_profile(ConnState&, SessionId, std::string, bool, shell::Channel) { return not_built("connect_profile"); }
Outcome disconnect(ConnState&, SessionId) { return not_built("disconnect"); }
Outcome close_session(ConnState&, SessionId) { return not_built("close_session"); }

}  // namespace lib::commands
