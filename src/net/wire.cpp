/*
 * Turns events for the page into JSON text and sends them on a shell channel. emit gets the text
 * from to_json, where std::visit picks the Writer overload for the event's type, and the parts are
 * appended to a single string. Each event object opens with its kind, which tells the receiver
 * what other members to expect.
 */
#include "net/wire.hpp"

#include <exception>

#include "json/escape.hpp"
#include "model/json.hpp"
#include "shell/shell.hpp"

namespace net {

namespace {

void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

// The comma goes in front of every line but the first, so an empty list gives [].
void append_lines(std::string& out, const std::vector<model::Line>& lines) {
  out += '[';
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += ',';
    model::append_json(out, lines[i]);
  }
  out += ']';
}

// Starts with a comma, so it fits only after a member already written. The key is copied without
// escaping and must be a plain literal.
void append_key(std::string& out, const char* key) {
  out += ",\"";
  out += key;
  out += "\":";
}

// Refers to the caller's string, so it must not outlive it. An event type added to Wire needs an
// overload here, or the visit does not compile.
struct Writer {
  std::string& out;

  void operator()(const wire::Batch& e) {
    out += R"({"kind":"batch")";
    append_key(out, "lines");
    append_lines(out, e.lines);
    append_key(out, "pending");
    model::append_json(out, e.pending);
    out += '}';
  }
  void operator()(const wire::Cert& e) {
    out += R"({"kind":"cert")";
    append_key(out, "info");
    append_json(out, e.info);
    out += '}';
  }
  void operator()(const wire::Plaintext& e) {
    out += R"({"kind":"plaintext")";
    append_key(out, "port");
    out += std::to_string(e.port);
    out += '}';
  }
  void operator()(const wire::NeedsTls& e) {
    out += R"({"kind":"needstls")";
    append_key(out, "port");
    out += std::to_string(e.port);
    out += '}';
  }
  void operator()(const wire::Routed& e) {
    out += R"({"kind":"routed")";
    append_key(out, "pane");
    json::append_quoted(out, e.pane);
    append_key(out, "lines");
    append_lines(out, e.lines);
    out += '}';
  }
  void operator()(const wire::Panel& e) {
    out += R"({"kind":"panel")";
    append_key(out, "plugin");
    json::append_quoted(out, e.plugin);
    append_key(out, "body");
    // The body is sent as a JSON string, not embedded as a value: a body {} arrives as the text
    // {}, and one that is itself JSON needs a second parse.
    json::append_quoted(out, e.body);
    out += '}';
  }
  void operator()(const wire::Echo& e) {
    out += R"({"kind":"echo")";
    append_key(out, "off");
    append_bool(out, e.off);
    out += '}';
  }
  void operator()(const wire::Closed& e) {
    out += R"({"kind":"closed")";
    append_key(out, "text");
    json::append_quoted(out, e.text);
    out += '}';
  }
  void operator()(const wire::Error& e) {
    out += R"({"kind":"error")";
    append_key(out, "text");
    json::append_quoted(out, e.text);
    out += '}';
  }
};

}  // namespace

void append_json(std::string& out, const tls::CertInfo& info) {
  // The first key is written together with the brace, because append_key would put a comma before
  // it.
  out += R"({"fingerprint":)";
  json::append_quoted(out, info.fingerprint);
  append_key(out, "subject");
  json::append_quoted(out, info.subject);
  append_key(out, "issuer");
  json::append_quoted(out, info.issuer);
  append_key(out, "expires");
  json::append_quoted(out, info.expires);
  append_key(out, "changed");
  append_bool(out, info.changed);
  append_key(out, "reason");
  json::append_quoted(out, info.reason);
  out += '}';
}

void append_json(std::string& out, const Wire& event) { std::visit(Writer{out}, event); }

std::string to_json(const Wire& event) {
  std::string out;
  append_json(out, event);
  return out;
}

void emit(const shell::Channel& channel, const Wire& event) noexcept {
  try {
    // Building the text is inside the try as well, so running out of memory there loses the event
    // just as a failed send does.
    channel.send(to_json(event));
  } catch (const std::exception&) {
    // Delivery is best effort: a lost event must not end the connection that sent it.
  }
}

}  // namespace net
