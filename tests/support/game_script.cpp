// The script file of brask-game-server, read into the same steps the C++ tests write.

#include <nlohmann/json.hpp>

#include <map>
#include <set>

#include "support/game_server.hpp"

namespace testing_game {
namespace {

using nlohmann::json;

// Thrown by the helpers below for a script that is valid JSON but makes no sense. It does not
// derive from std::exception, so read_script needs a handler of its own for it.
struct Fault {
  std::string text;
};

// Takes an option by number or by lower-case name, so a script can also negotiate options that
// have no name here.
unsigned char option_of(const json& v) {
  static const std::map<std::string, unsigned char> names = {
      {"echo", telnet::ECHO_OPTION},   {"sga", telnet::SGA},         {"ttype", telnet::TTYPE},
      {"eor", telnet::EOR_OPTION}, {"naws", telnet::NAWS},    {"charset", telnet::CHARSET},
      {"mssp", telnet::MSSP},   {"mccp2", telnet::MCCP2},     {"gmcp", telnet::GMCP}};
  // A negative number or a fraction is not unsigned, so it falls through to the throw.
  if (v.is_number_unsigned() && v.get<unsigned>() < 256) return static_cast<unsigned char>(v.get<unsigned>());
  if (v.is_string())
    if (auto it = names.find(v.get<std::string>()); it != names.end()) return it->second;
  throw Fault{"unknown telnet option " + v.dump()};
}

// Reads two digits per byte: "0d0a" gives CR and LF. If stoi finds no number at all it throws a
// standard exception, which read_script turns into its error text.
std::string from_hex(const std::string& hex) {
  if (hex.size() % 2) throw Fault{"odd hex length"};
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// The bound is in milliseconds; a step without one gets the shared default.
milliseconds within(const json& step) {
  return step.contains("within_ms") ? milliseconds(step["within_ms"].get<long>()) : generous;
}

// Finds the one key that is not a qualifier and lets it choose the kind of step; that key's value
// is the argument. So {"expect": "look", "within_ms": 500} is an Expect with a bound of 500 ms. A
// value of the wrong type makes get throw.
Step read_step(const json& step) {
  if (!step.is_object()) throw Fault{"a step is an object"};
  // Keys that qualify a step; any other key names it.
  static const std::set<std::string> qualifiers = {"within_ms", "data", "mark", "coloured"};
  std::string kind;
  for (const auto& [key, value] : step.items())
    if (!qualifiers.count(key)) {
      // Without this check a step with two kinds would silently run only the one met last.
      if (!kind.empty()) throw Fault{"a step names one kind: " + step.dump()};
      kind = key;
    }
  if (kind.empty()) throw Fault{"a step names its kind: " + step.dump()};
  // On a const object operator[] requires the key to exist; kind was taken from this same object,
  // so it does.
  const json& v = step[kind];
  if (kind == "send") return Send{v.get<std::string>()};
  if (kind == "hex") return Send{from_hex(v.get<std::string>())};
  if (kind == "line") return line(v.get<std::string>());
  if (kind == "expect") return Expect{v.get<std::string>(), within(step)};
  if (kind == "expect_raw_hex") return ExpectRaw{from_hex(v.get<std::string>()), within(step)};
  if (kind == "expect_close") return ExpectClose{within(step)};
  if (kind == "pause_ms") return Pause{milliseconds(v.get<long>())};
  if (kind == "will") return will(option_of(v));
  if (kind == "wont") return wont(option_of(v));
  if (kind == "do") return do_(option_of(v));
  if (kind == "dont") return dont(option_of(v));
  if (kind == "gmcp")
    return Gmcp{v.get<std::string>(), step.contains("data") ? step["data"].dump() : std::string()};
  if (kind == "mssp") {
    Mssp m;
    // The JSON object keeps its keys sorted, so the variables go out in order of name, not in the
    // order of the script.
    for (const auto& [name, value] : v.items()) m.vars.emplace_back(name, value.get<std::string>());
    return m;
  }
  if (kind == "mccp2") return StartMccp2{};
  if (kind == "bomb") return Bomb{v.get<std::size_t>()};
  if (kind == "charset") return CharsetRequest{v.get<std::vector<std::string>>()};
  if (kind == "ttype_send") return TtypeSend{};
  if (kind == "prompt") {
    // Any mark other than "eor" means ga, as does a missing one.
    Mark mark = step.value("mark", std::string("ga")) == "eor" ? Mark::eor : Mark::ga;
    return Prompt{v.get<std::string>(), mark};
  }
  // The value is a number of lines, and colours are on unless the step turns them off.
  if (kind == "flood") return Flood{v.get<std::size_t>(), step.value("coloured", true)};
  if (kind == "stop_reading") return StopReading{};
  if (kind == "drop") {
    static const std::map<std::string, How> hows = {
        {"fin", How::fin}, {"reset", How::reset}, {"unread", How::unread}, {"close_notify", How::close_notify}};
    auto it = hows.find(v.get<std::string>());
    if (it == hows.end()) throw Fault{"unknown drop " + v.dump()};
    return Drop{it->second};
  }
  throw Fault{"unknown step \"" + kind + "\""};
}

// Keeps the order of the array, which is the order in which the server runs the steps.
Script read_steps(const json& steps) {
  if (!steps.is_array()) throw Fault{"steps are an array"};
  Script out;
  for (const auto& step : steps) out.push_back(read_step(step));
  return out;
}

}  // namespace

// Returns the options, or a message saying why the text could not be read; the handlers below turn
// the exceptions of parsing and of the helpers into that message.
std::variant<Options, std::string> read_script(std::string_view json_text) {
  try {
    json doc = json::parse(json_text);
    if (!doc.is_object()) return std::string("a script is a JSON object");
    Options options;
    static const std::map<std::string, Tls> kinds = {{"none", Tls::none},
                                                     {"own_ca", Tls::own_ca},
                                                     {"self_signed", Tls::self_signed},
                                                     {"expired", Tls::expired},
                                                     {"wrong_name", Tls::wrong_name}};
    // A null counts as absent, so the options keep their default kind of TLS.
    if (doc.contains("tls") && !doc["tls"].is_null()) {
      auto it = kinds.find(doc["tls"].get<std::string>());
      if (it == kinds.end()) return "unknown tls kind " + doc["tls"].dump();
      options.tls = it->second;
    }
    // "steps" becomes the first script and each entry of "connections" adds another after it. The
    // server hands them out by connection number, so with both keys present "steps" serves
    // connection 0.
    if (doc.contains("steps")) options.scripts.push_back(read_steps(doc["steps"]));
    if (doc.contains("connections"))
      for (const auto& steps : doc["connections"]) options.scripts.push_back(read_steps(steps));
    return options;
  } catch (const Fault& f) {
    return f.text;
  } catch (const std::exception& e) {
    // The JSON library's parse and type errors arrive here, as do those of stoi.
    return std::string(e.what());
  }
}

}  // namespace testing_game
