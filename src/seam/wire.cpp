/*
 * Turns session events into JSON text and sends it on a channel. Most kinds are written by the
 * json codec from the tables here, while the two that carry lines are put together by hand. emit
 * goes through to_json to append_json, which picks the way by the type the variant holds. Nothing
 * is kept between calls.
 */
#include "seam/wire.hpp"

#include <exception>

#include "json/codec.hpp"
#include "json/escape.hpp"
#include "model/json.hpp"

// Used in two places: nested under "info" in a Cert event, and alone through the CertInfo overload
// of append_json.
template <>
struct json::Describe<tls::CertInfo> {
  static constexpr std::string_view expecting = "struct CertInfo";
  static constexpr auto fields = std::tuple{
      json::field("fingerprint", &tls::CertInfo::fingerprint),
      json::field("subject", &tls::CertInfo::subject),
      json::field("issuer", &tls::CertInfo::issuer),
      json::field("expires", &tls::CertInfo::expires),
      json::field("changed", &tls::CertInfo::changed),
      json::field("reason", &tls::CertInfo::reason),
  };
};

template <>
struct json::Describe<net::wire::Cert> {
  static constexpr std::string_view expecting = "struct variant Wire::Cert";
  static constexpr auto fields = std::tuple{json::field("info", &net::wire::Cert::info)};
};

template <>
struct json::Describe<net::wire::Plaintext> {
  static constexpr std::string_view expecting = "struct variant Wire::Plaintext";
  static constexpr auto fields = std::tuple{json::field("port", &net::wire::Plaintext::port)};
};

template <>
struct json::Describe<net::wire::NeedsTls> {
  static constexpr std::string_view expecting = "struct variant Wire::NeedsTls";
  static constexpr auto fields = std::tuple{json::field("port", &net::wire::NeedsTls::port)};
};

template <>
struct json::Describe<net::wire::Panel> {
  static constexpr std::string_view expecting = "struct variant Wire::Panel";
  static constexpr auto fields = std::tuple{json::field("plugin", &net::wire::Panel::plugin),
                                            json::field("body", &net::wire::Panel::body)};
};

template <>
struct json::Describe<net::wire::PanelOff> {
  static constexpr std::string_view expecting = "struct variant Wire::PanelOff";
  static constexpr auto fields = std::tuple{json::field("plugin", &net::wire::PanelOff::plugin)};
};

template <>
struct json::Describe<net::wire::Echo> {
  static constexpr std::string_view expecting = "struct variant Wire::Echo";
  static constexpr auto fields = std::tuple{json::field("off", &net::wire::Echo::off)};
};

template <>
struct json::Describe<net::wire::Closed> {
  static constexpr std::string_view expecting = "struct variant Wire::Closed";
  static constexpr auto fields = std::tuple{json::field("text", &net::wire::Closed::text)};
};

template <>
struct json::Describe<net::wire::Error> {
  static constexpr std::string_view expecting = "struct variant Wire::Error";
  static constexpr auto fields = std::tuple{json::field("text", &net::wire::Error::text)};
};

// Batch and Routed have no field table (see append_json below): written through this, they would
// lose their lines.
template <>
struct json::Tagged<net::Wire> {
  static constexpr std::string_view expecting = "internally tagged enum Wire";
  static constexpr std::string_view tag = "kind";
  // These stand in the order of Wire's alternatives: index 0 is Batch, 7 is Echo, 10 is Error. A
  // new alternative needs its name at the same position. "batch" and "routed" hold their places
  // although append_json spells those two out itself, so a renamed kind must change there too.
  static constexpr std::array<std::string_view, 11> names = {
      "batch", "cert", "plaintext", "needstls", "routed", "panel", "paneloff", "echo", "gmcp", "closed", "error"};
};

namespace net {

namespace {

// Appends an array to what `out` already holds. The comma goes before every line but the first, so
// no lines give [] and two give [a,b].
void append_lines(std::string& out, const std::vector<model::Line>& lines) {
  out += '[';
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += ',';
    model::append_json(out, lines[i]);
  }
  out += ']';
}

}  // namespace

// Has no "kind" key, unlike a certificate sent as an event.
void append_json(std::string& out, const tls::CertInfo& info) { out += json::to_compact(info); }

void append_json(std::string& out, const Wire& event) {
  // Lines are written by model's own writer, and json::Writer takes no ready-made JSON text, so
  // the two events that carry lines stay by hand.
  if (const auto* batch = std::get_if<wire::Batch>(&event)) {
    out += R"({"kind":"batch","lines":)";
    append_lines(out, batch->lines);
    // The key is written even when no line is unfinished; the optional itself goes to model's
    // writer.
    out += R"(,"pending":)";
    model::append_json(out, batch->pending);
    out += '}';
  } else if (const auto* routed = std::get_if<wire::Routed>(&event)) {
    out += R"({"kind":"routed","pane":)";
    // Quoting also escapes, so a quotation mark in a pane's name cannot end the string early.
    json::append_quoted(out, routed->pane);
    out += R"(,"lines":)";
    append_lines(out, routed->lines);
    out += '}';
  } else {
    // An Echo with `off` set becomes {"kind":"echo","off":true}.
    out += json::to_compact(event);
  }
}

std::string to_json(const Wire& event) {
  std::string out;
  append_json(out, event);
  return out;
}

void emit(const EventChannel& channel, const Wire& event) noexcept {
  try {
    // The text is built inside the try as well, so running out of memory there drops the event
    // just as a failed send does.
    channel.send(to_json(event));
  } catch (const std::exception&) {
    // Delivery is best effort: a lost event must not end the connection that sent it.
  }
}

}  // namespace net
