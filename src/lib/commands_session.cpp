/*
 * Connects, feeds and ends the page's sessions. connect and connect_profile both end in a
 * StartInputs handed to start; connect_profile first reads the saved world and may wait for the
 * keychain. send turns a typed line into a DispatchList for dispatch, and gmcp_state answers from
 * the session's stored packages. The counter conn->asked links the connecting and ending commands:
 * each new connect and each disconnect raises it, so a keychain answer that comes late sees that
 * its ticket is outdated and starts nothing.
 */
#include "lib/commands_session.hpp"

#include <chrono>
#include <utility>

#include "charset/charset.hpp"
#include "input/expand.hpp"
#include "json/escape.hpp"
#include "creds/creds.hpp"
#include "datadir/paths.hpp"
#include "lib/dispatch.hpp"
#include "lib/lifecycle.hpp"
#include "lib/plugin_boots.hpp"
#include "lib/timers.hpp"
#include "lib/write_backs.hpp"
#include "logs/log.hpp"
#include "profiles/store.hpp"
#include "seam/charset.hpp"
#include "trigger/alias.hpp"

namespace lib::commands {

namespace {

// Counts the bytes of the typed text before aliases or speedwalks expand it: 4096 pass, 4097 are
// refused.
constexpr std::size_t max_typed_bytes = 4096;
// This cap and the next stand in when the cap held in the state is 0.
constexpr std::uint32_t default_stack_cap = 100;
constexpr std::uint32_t default_speedwalk_cap = 300;

// A line typed while the server echoes is usually a password: the message must not show it.
base::Result<std::string> encode_hidden(std::string_view text, net::Encoding encoding) {
  auto bytes = net::encode_command(text, encoding);
  if (bytes) return bytes;
  return base::err("This world reads " + std::string(charset::name(encoding)) +
                   ", which cannot hold a character of that line. Nothing was sent.");
}

}  // namespace

// All or nothing: the list is dispatched only after every command has been expanded and encoded,
// so a line whose third command cannot be encoded sends none of the first two.
Outcome send(ConnState& state, SessionId sid, std::string text) {
  if (text.size() > max_typed_bytes) return base::err("That line is too long to send.");
  auto s = session(state, sid);
  const std::uint32_t stack = state.stack_cap.load();
  const std::uint32_t walk = state.speedwalk_cap.load();
  // The lambda limits the input lock to the expansion, so it is free again before the aliases are
  // locked.
  input::TypedLine typed = [&] {
    auto input = s->input.lock();
    return input::expand_typed(text, s->echo_off->load(), *input, stack ? stack : default_stack_cap,
                               walk ? walk : default_speedwalk_cap);
  }();
  if (auto* refused = std::get_if<input::Refused>(&typed)) return base::err(std::move(refused->message));

  DispatchList list;
  // Raw text skips the aliases and goes out as one item without a delay.
  if (auto* raw = std::get_if<input::Raw>(&typed)) {
    auto bytes = encode_hidden(raw->text, s->charset->get());
    if (!bytes) return base::err(bytes.take_error());
    list.push_back({net::Outgoing{net::Outgoing::Raw{std::move(*bytes)}}, std::nullopt});
  } else {
    // Read once, so the whole line goes out in one encoding even if set_encoding runs meanwhile.
    const net::Encoding encoding = s->charset->get();
    // Held until the branch ends, so all commands of the line meet the same alias list, and
    // released before dispatch.
    auto aliases = s->aliases->lock();
    auto add = [&](std::string_view command, std::optional<std::chrono::nanoseconds> delay,
                   std::optional<std::string> owner = std::nullopt) -> base::Status {
      auto bytes = net::encode_command(command, encoding);
      if (!bytes) return base::err(bytes.take_error());
      list.push_back({net::Outgoing{net::Outgoing::Raw{std::move(*bytes), std::move(owner)}}, delay});
      return {};
    };
    for (const auto& command : std::get<input::Lines>(typed).commands) {
      auto expanded = trigger::expand_alias(*aliases, command);
      // A fresh Status counts as success, so a script alias, or an alias with no lines, passes the
      // check below without add being called.
      base::Status added;
      if (!expanded) {
        added = add(command, std::nullopt);
      } else if (auto* lines = std::get_if<trigger::AliasLines>(&*expanded)) {
        for (const auto& out : lines->lines) {
          added = add(out.text, dispatch_delay(out.delay), out.owner);
          if (!added) break;
        }
      } else {
        auto& job = std::get<trigger::AliasScript>(*expanded).job;
        // Must be read before the next line: a braced list is evaluated from left to right, so the
        // job would already be moved away when its delay came up.
        auto delay = dispatch_delay(job.delay);
        list.push_back({net::Outgoing{net::Outgoing::Job{std::move(job)}}, delay});
      }
      if (!added) return base::err(added.take_error());
    }
  }
  auto sent = dispatch(state.runtime, *s, from_player(std::move(list)));
  if (!sent) return base::err(sent.take_error());
  return json_null();
}

// Without packages it answers with every stored package and no versions. With packages it answers
// only for those, each with its version, or with null when nothing changed.
Outcome gmcp_state(ConnState& state, SessionId sid, std::optional<std::vector<std::string>> packages,
                   std::optional<std::vector<std::string>> versions) {
  auto s = session(state, sid);
  std::string out = "[";
  if (!packages) {
    auto gmcp = s->feeds.gmcp->lock();
    for (const auto& [package, data] : *gmcp) {
      // A length above 1 means an entry already follows the opening bracket, so the first entry
      // gets no comma.
      if (out.size() > 1) out += ',';
      out += "{\"package\":";
      json::append_quoted(out, package);
      out += ",\"data\":";
      // The data goes in as a JSON string, even where it is JSON itself, so the page has to parse
      // it a second time.
      json::append_quoted(out, data);
      out += '}';
    }
    out += ']';
    return out;
  }
  // A panel asks only for what it reads, and hears "null" while none of it changed, so a game's
  // large store costs the page nothing on each poll.
  auto read = net::read_gmcp(*s->feeds.gmcp, *packages, versions ? &*versions : nullptr);
  if (read.unchanged) return json_null();
  for (const auto& entry : read.entries) {
    if (out.size() > 1) out += ',';
    out += "{\"package\":";
    json::append_quoted(out, entry.package);
    out += ",\"data\":";
    json::append_quoted(out, entry.data);
    out += ",\"version\":";
    json::append_quoted(out, entry.version);
    out += '}';
  }
  out += ']';
  return out;
}

namespace {

constexpr std::size_t max_host_bytes = 253;

// The sender goes and asked rises under one lock. Raising it matters even when no sender is set,
// since a connect may still be waiting for the keychain.
void drop_sender(Session& session) {
  auto conn = session.conn.lock();
  conn->sender.reset();
  ++conn->asked;
}

// The world's and the shared script-database folders; either stays empty when it cannot be had,
// and the scripts' databases then fail to open.
void script_folders(StartInputs& inputs, std::string_view world_key) {
  if (auto dir = datadir::data_dir(world_key)) inputs.world_dir = std::move(*dir);
  if (auto root = datadir::ensure_dirs()) inputs.shared_dir = *root / "Data";
}

}  // namespace

namespace {

// The world as read for a connection, with the incarnation of its file name at that read.
struct ReadWorld {
  profiles::Profile world;
  profiles::WorldRef ref;
};

// The lock spans both the read and the incarnation, so the profile and its ref describe the same
// saved world.
base::Result<ReadWorld> read_for_session(const std::string& name) {
  const profiles::WorldLock held(name);
  auto read = profiles::get(name);
  if (!read) return base::err(read.take_error());
  // Copies the name, so it has to come before the profile is moved out below.
  profiles::WorldRef ref{read->name, profiles::incarnation(held)};
  return ReadWorld{std::move(*read), std::move(ref)};
}

// Takes the world apart and moves its pieces into the session and the StartInputs. It is reached
// directly when no login is needed, and otherwise from the keychain's answer.
void start_world(ConnState& state, SessionId sid, ReadWorld read, std::optional<net::AutoLogin> login,
                 shell::Channel on_event) {
  profiles::Profile& world = read.world;
  const profiles::WorldRef ref = read.ref;
  // Has to come before the moves below, which empty the world's lists.
  auto plugins = plugin_boots(&world);
  Automation automation{std::move(world.triggers), std::move(world.aliases), std::move(world.timers),
                        std::move(world.macros), std::move(plugins.rules)};
  auto s = session(state, sid);
  // Makes the ticket of any connect still waiting for the keychain outdated.
  ++s->conn.lock()->asked;
  *s->input.lock() = world.input;
  std::optional<std::string> tls;
  if (world.tls) tls = world.tls_pin;
  *s->world.lock() = ref;
  StartInputs inputs;
  inputs.host = std::move(world.host);
  inputs.port = world.port;
  inputs.tls = std::move(tls);
  inputs.login = std::move(login);
  inputs.automation = std::move(automation);
  inputs.boots = std::move(plugins.boots);
  inputs.variables = std::move(world.variables);
  // Both callbacks hold their own copy of ref, because read is gone once this function returns.
  inputs.save_vars = [ref](const vars::Changes& changes) { return lib::save_vars(ref, changes); };
  inputs.disable_rule = [ref](const std::string& id) { lib::disable_rule(ref, id); };
  inputs.wires = std::move(world.wires);
  script_folders(inputs, ref.name);
  inputs.prompt_marks = world.prompt_marks;
  inputs.encoding = std::move(world.encoding);
  inputs.events = std::move(on_event);
  if (world.log_session)
    // A data folder that cannot be prepared leaves the connection without a transcript, silently.
    if (auto folder = datadir::transcript_dir(ref.name))
      inputs.transcript = std::make_unique<transcript::Transcript>(std::move(*folder), world.log_timestamps);
  start(state, sid, s, std::move(inputs));
}

}  // namespace

// A world that cannot be read is reported as an event on the channel, while the command itself
// answers null. The page therefore learns of it in the same place as of later connection events.
Outcome connect_profile(ConnState& state, SessionId sid, std::string name, bool retry, shell::Channel on_event) {
  auto read = read_for_session(name);
  if (!read) {
    net::emit(on_event, net::wire::Error{read.error()});
    return json_null();
  }
  const profiles::Profile& world = read->world;
  // With auto_login set, a first connect asks the keychain, but a retry does so only if
  // reconnect_login is set too. Otherwise the world starts at once without a login.
  if (!world.auto_login || (retry && !world.reconnect_login)) {
    start_world(state, sid, std::move(*read), std::nullopt, std::move(on_event));
    return json_null();
  }
  // The keychain answers on the main loop later; a keychain that fails or does not answer in time
  // connects without a login. The state outlives the window's main loop, and so every answer.
  std::vector<std::string> commands = net::login_commands(world.login_commands);
  const std::shared_ptr<Session> asking = session(state, sid);
  // If asked was 4, the ticket is 5. A disconnect before the keychain answers makes it 6, and the
  // answer is dropped.
  const std::uint64_t ticket = ++asking->conn.lock()->asked;
  creds::get(name, [&state, sid, asking, ticket, read = std::move(*read), commands = std::move(commands),
                    on_event = std::move(on_event)](creds::LoginRead stored) mutable {
    // Closed, disconnected or connected anew meanwhile: this connect is no longer wanted.
    {
      // A session closed and opened again under the same sid is another object, so the pointers
      // differ. Holding asking keeps the old address from being reused. The table's lock ends with
      // this block, before start_world looks the session up.
      auto table = state.sessions.lock();
      const auto found = table->find(sid);
      if (found == table->end() || found->second != asking) return;
    }
    if (asking->conn.lock()->asked != ticket) return;
    std::optional<net::AutoLogin> login;
    // A login needs both a user name and a password; if either is empty, the world starts without
    // one.
    if (stored && *stored && !(*stored)->username.empty() && !(*stored)->password.empty())
      login = net::AutoLogin{std::move((*stored)->username), std::move((*stored)->password), std::move(commands)};
    start_world(state, sid, std::move(read), std::move(login), std::move(on_event));
  });
  return json_null();
}

// Connects without a saved world: no triggers, aliases or login of its own, just what the plugins
// bring.
Outcome connect(ConnState& state, SessionId sid, std::string host, std::uint16_t port, shell::Channel on_event) {
  if (host.empty() || host.size() > max_host_bytes) {
    net::emit(on_event, net::wire::Error{"That host address is not valid."});
    return json_null();
  }
  auto s = session(state, sid);
  ++s->conn.lock()->asked;
  *s->world.lock() = profiles::WorldRef{};
  StartInputs inputs;
  inputs.host = std::move(host);
  inputs.port = port;
  auto plugins = plugin_boots(nullptr);
  inputs.automation.plugin_rules = std::move(plugins.rules);
  inputs.boots = std::move(plugins.boots);
  // With no world to write to, changed variables are reported as saved and dropped, and disabling
  // a rule leaves no record.
  inputs.save_vars = [](const vars::Changes&) { return base::Status{}; };
  inputs.disable_rule = [](const std::string&) {};
  // Uses inputs.host because host was moved from above. Host h and port 4000 give the key "h
  // 4000", so each pair has its own script folder.
  script_folders(inputs, inputs.host + " " + std::to_string(port));
  inputs.prompt_marks = true;
  inputs.events = std::move(on_event);
  start(state, sid, s, std::move(inputs));
  return json_null();
}

// Ends the connection but leaves the session in the table, with its rules and variables.
Outcome disconnect(ConnState& state, SessionId sid) {
  // Without the timers' senders and the slot's, the channel closes once delayed sends are done.
  auto s = session(state, sid);
  abort_timers(*s);
  drop_sender(*s);
  return json_null();
}

// Closing an unknown sid answers null as well, so closing twice does no harm. The session leaves
// the table under the lock and is stopped after it, kept alive by removed.
Outcome close_session(ConnState& state, SessionId sid) {
  std::shared_ptr<Session> removed;
  {
    auto sessions = state.sessions.lock();
    auto found = sessions->find(sid);
    if (found == sessions->end()) return json_null();
    removed = std::move(found->second);
    sessions->erase(found);
  }
  abort_timers(*removed);
  drop_sender(*removed);
  return json_null();
}

}  // namespace lib::commands
