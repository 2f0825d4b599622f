#pragma once
// Session events: everything the back end tells the page about one connection attempt, sent in
// order on the connection's event channel. A closed set, so every kind is visible here.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/line.hpp"
#include "seam/events.hpp"
#include "tls/cert_info.hpp"

namespace net::wire {

struct Batch {
  std::vector<model::Line> lines;
  std::optional<model::Line> pending;  // the unfinished last line, typically a prompt
};
struct Cert {
  tls::CertInfo info;
};
struct Plaintext {
  std::uint16_t port = 0;
};
struct NeedsTls {
  std::uint16_t port = 0;
};
struct Routed {
  std::string pane;
  std::vector<model::Line> lines;
};
struct Panel {
  std::string plugin;
  std::string body;  // JSON text, carried as a string for the page to parse
};
// The plugin's panel handler failed too often in a row and runs no more this connection.
struct PanelOff {
  std::string plugin;
};
struct Echo {
  bool off = false;
};
// The connection's first GMCP message has arrived, so the page may keep in mind that the world
// speaks it; sent once a connection.
struct Gmcp {};
struct Closed {
  std::string text;
};
struct Error {
  std::string text;
};

}  // namespace net::wire

namespace net {

using Wire = std::variant<wire::Batch, wire::Cert, wire::Plaintext, wire::NeedsTls, wire::Routed,
                          wire::Panel, wire::PanelOff, wire::Echo, wire::Gmcp, wire::Closed, wire::Error>;

// The compact JSON form the page reads: "kind" first, then the fields in declaration order.
void append_json(std::string& out, const tls::CertInfo& info);
void append_json(std::string& out, const Wire& event);
std::string to_json(const Wire& event);

// The one way every sender emits: a failure to serialise or deliver (the page has gone) drops the
// event silently and the sender carries on.
void emit(const EventChannel& channel, const Wire& event) noexcept;

}  // namespace net
