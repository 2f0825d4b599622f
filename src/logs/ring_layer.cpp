/*
 * Converts events into diagnostics entries in which only the values of listed field names stay
 * readable. The session id takes two steps: on_new_span stores it in the span record on entry, and
 * ring_entry later looks it up through the event's spans.
 */
#include "logs/ring_layer.hpp"

#include <algorithm>
#include <array>

namespace logs {

namespace {

// Names whose values can say nothing private; any other value is masked.
constexpr std::array<std::string_view, 13> kept_names = {
    "at",     "msg",   "opt",    "file",   "port",    "rule",     "error",
    "rooms",  "output", "plugin", "reason", "version", "encoding",
};

bool kept(std::string_view name) {
  // The match is exact, so opt=201 stays readable while a sid field on an event shows as omitted.
  return std::find(kept_names.begin(), kept_names.end(), name) != kept_names.end();
}

std::string text_form(const Value& value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace

diag::Entry ring_entry(const Event& event) {
  diag::Entry e;
  e.level = std::string(level_name(event.level));
  e.target = std::string(event.target);
  e.message = diag::clean(event.message, diag::message_bytes);
  for (const Field& f : event.fields) {
    if (f.name == "message") {
      e.message = diag::clean(text_form(f.value), diag::message_bytes);
      continue;
    }
    // Skips instead of stopping at the limit, because a later field named message must still
    // replace the entry's message.
    if (e.fields.size() >= diag::fields_per_record) continue;
    e.fields.emplace_back(std::string(f.name),
                          kept(f.name) ? diag::clean(text_form(f.value), diag::value_bytes) : "<omitted>");
  }
  // The innermost span is last, so with enclosing sids 3 and then 7 the entry gets 7.
  for (auto it = event.spans.rbegin(); it != event.spans.rend(); ++it) {
    if ((*it)->sid) {
      e.sid = (*it)->sid;
      break;
    }
  }
  return e;
}

void RingLayer::on_new_span(SpanRecord& span, std::span<const Field> fields) {
  for (const Field& f : fields) {
    if (f.name != "sid") continue;
    if (auto v = std::get_if<std::uint64_t>(&f.value)) {
      span.sid = static_cast<std::uint32_t>(*v);
      return;
    }
  }
}

void RingLayer::on_event(const Event& event) { diag::record(ring_entry(event)); }

}  // namespace logs
