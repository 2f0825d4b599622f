#include "diag/layer.hpp"

#include <algorithm>
#include <array>

namespace diag {

namespace {

// Names whose values can say nothing private; any other value is masked.
constexpr std::array<std::string_view, 13> kept_names = {
    "at",     "msg",   "opt",    "file",   "port",    "rule",     "error",
    "rooms",  "output", "plugin", "reason", "version", "encoding",
};

bool kept(std::string_view name) {
  return std::find(kept_names.begin(), kept_names.end(), name) != kept_names.end();
}

std::string text_form(const logs::Value& value) {
  std::string out;
  logs::append_value(out, value);
  return out;
}

}  // namespace

Entry collect(const logs::Event& event) {
  Entry e;
  e.level = std::string(logs::level_name(event.level));
  e.target = std::string(event.target);
  e.message = clean(event.message, message_bytes);
  for (const logs::Field& f : event.fields) {
    if (f.name == "message") {
      e.message = clean(text_form(f.value), message_bytes);
      continue;
    }
    if (e.fields.size() >= fields_per_record) continue;
    e.fields.emplace_back(std::string(f.name),
                          kept(f.name) ? clean(text_form(f.value), value_bytes) : "<omitted>");
  }
  for (auto it = event.spans.rbegin(); it != event.spans.rend(); ++it) {
    if ((*it)->sid) {
      e.sid = (*it)->sid;
      break;
    }
  }
  return e;
}

void Layer::on_new_span(logs::SpanRecord& span, std::span<const logs::Field> fields) {
  for (const logs::Field& f : fields) {
    if (f.name != "sid") continue;
    if (auto v = std::get_if<std::uint64_t>(&f.value)) {
      span.sid = static_cast<std::uint32_t>(*v);
      return;
    }
  }
}

void Layer::on_event(const logs::Event& event) { record(collect(event)); }

}  // namespace diag
